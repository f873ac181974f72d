/*
 * Ties the check boxes and number edits of a form to the fields of the settings table. The
 * constructor pairs each control with its table entry, and the other methods walk those pairs to
 * set limits and defaults, fill a run's options, show an album or listen for changes. The pairs
 * hold plain pointers, so the form's controls and the table must outlive the object.
 */
#include "app/SettingControls.h"

#include <QCheckBox>
#include <QWidget>

#include "widgets/EditLib.h"

namespace larkspan {

namespace {

// The control of Form bound to the setting Name, of type T.
template <typename T>
T* BoundControl(const QWidget& Form, const char* Name) {
  const QString Wanted = QString::fromLatin1(Name);
  // findChildren searches nested children as well, so a control may sit on a page or in a group
  // box. The first match wins.
  for (T* Control : Form.findChildren<T*>())
    if (Control->property(kSettingProperty).toString() == Wanted) return Control;
  return nullptr;
}

}  // namespace

TSettingControls::TSettingControls(const QWidget& Form) {
  for (const TNumberField& Field : NumberFields()) {
    if (Field.Scope != ssGallery) continue;
    TNaturalEdit* Edit = BoundControl<TNaturalEdit>(Form, Field.Setting.Name);
    Q_ASSERT_X(Edit != nullptr, "TSettingControls", Field.Setting.Name);
    // Where assertions are compiled out, a setting without a control is skipped, so the pairs hold
    // no null pointer for the later loops.
    if (Edit != nullptr) Numbers_.push_back({Edit, &Field});
  }
  for (const TSwitchField& Field : SwitchFields()) {
    if (Field.Scope != ssGallery) continue;
    QCheckBox* Box = BoundControl<QCheckBox>(Form, Field.Setting.Name);
    Q_ASSERT_X(Box != nullptr, "TSettingControls", Field.Setting.Name);
    if (Box != nullptr) Switches_.push_back({Box, &Field});
  }
}

void TSettingControls::ApplyTable() const {
  for (const auto& [Edit, Field] : Numbers_) {
    const TNumberSetting& Setting = Field->Setting;
    // In the order the edit asks for: a minimum raised above the text rewrites it.
    Edit->setMinValue(Setting.Min);
    // The text may be as long as the largest number: a maximum of 100 gives three characters.
    Edit->setMaxValue(Setting.Max);
    Edit->setValue(Setting.Default);
    Edit->setMaxLength(static_cast<int>(QString::number(Setting.Max).size()));
  }
  for (const auto& [Box, Field] : Switches_) Box->setChecked(Field->Setting.Default);
}

void TSettingControls::Read(TPublishOptions& Options) const {
  for (const auto& [Edit, Field] : Numbers_) Options.*Field->Field = Edit->Value();
  for (const auto& [Box, Field] : Switches_) Options.*Field->Field = Box->isChecked();
}

void TSettingControls::ApplyAlbum(const TPublishOptions& Album) const {
  for (const auto& [Edit, Field] : Numbers_) Edit->setValue(Album.*Field->Field);
  for (const auto& [Box, Field] : Switches_) {
    const bool On = Album.*Field->Field;
    if (!Field->UsersOwn || On) Box->setChecked(On);
  }
}

// textChanged and toggled also fire when code changes a control, so ApplyTable and ApplyAlbum can
// call Changed once this is connected. The connections end when Context is destroyed.
void TSettingControls::WhenChanged(const QObject* Context,
                                   const std::function<void()>& Changed) const {
  for (const TNumber& Number : Numbers_)
    QObject::connect(Number.Edit, &QLineEdit::textChanged, Context, Changed);
  for (const TSwitch& Switch : Switches_)
    QObject::connect(Switch.Box, &QCheckBox::toggled, Context, Changed);
}

}  // namespace larkspan
