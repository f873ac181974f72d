#pragma once

#include <QString>
#include <optional>

namespace larkspan {

// The terminal (or pipes) the command line talks through.
class IConsole {
 public:
  virtual ~IConsole() = default;
  virtual bool InputIsTerminal() const = 0;
  virtual bool OutputIsTerminal() const = 0;
  // One line of input without its end; nothing at the end of input or on an interrupt.
  virtual std::optional<QString> ReadLine() = 0;
  virtual void Out(const QString& Text) = 0;  // standard output
  virtual void Err(const QString& Text) = 0;  // standard error
};

// Standard input, output and error of the process, unbuffered.
class TStdConsole : public IConsole {
 public:
  bool InputIsTerminal() const override;
  bool OutputIsTerminal() const override;
  std::optional<QString> ReadLine() override;
  void Out(const QString& Text) override;
  void Err(const QString& Text) override;
};

}  // namespace larkspan
