#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "publish/PublishOptions.h"

class QCheckBox;
class QObject;
class QWidget;

namespace larkspan {

class TNaturalEdit;

// The window's controls of the settings table: each control of the form whose "setting"
// property names a setting of the gallery. They take their limits and defaults from the table,
// and the run's options are read and albums applied through the table's fields.
class TSettingControls {
 public:
  struct TNumber {
    TNaturalEdit* Edit;
    const TNumberField* Field;
  };
  struct TSwitch {
    QCheckBox* Box;
    const TSwitchField* Field;
  };

  // Finds the controls among Form's children; each setting of the gallery has one.
  explicit TSettingControls(const QWidget& Form);

  // Limits, the width of the largest number, and defaults.
  void ApplyTable() const;
  // The controls' values into Options' fields, limits applied.
  void Read(TPublishOptions& Options) const;
  // An album's settings; the user's own switches are turned on by it, never off.
  void ApplyAlbum(const TPublishOptions& Album) const;
  // Calls Changed, in Context, whenever a control changes.
  void WhenChanged(const QObject* Context, const std::function<void()>& Changed) const;

  const std::vector<TNumber>& Numbers() const { return Numbers_; }
  const std::vector<TSwitch>& Switches() const { return Switches_; }

 private:
  std::vector<TNumber> Numbers_;
  std::vector<TSwitch> Switches_;
};

// The name of the form's property that binds a control to a setting.
inline constexpr const char* kSettingProperty = "setting";

}  // namespace larkspan
