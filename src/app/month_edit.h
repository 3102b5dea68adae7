#pragma once
// A month field: empty or a whole number from 1 to 12, with an up-down
// button. Arrow keys and the button step by 1 within the limits; a typed
// number below 1 or above 12 counts as 1 or 12 (the typed text stays until
// the field loses the focus); only digits can be typed.
#include <optional>

#include <QAbstractSpinBox>

namespace sismed::app {

class MonthEdit : public QAbstractSpinBox {
    Q_OBJECT
public:
    static constexpr int kMinimum = 1;
    static constexpr int kMaximum = 12;

    explicit MonthEdit(QWidget* parent = nullptr);

    // The month, or nothing when the field is empty.
    std::optional<int> value() const { return value_; }
    // The month as plain decimal text ("1".."12"), or "" when empty:
    // what the field shows once it has settled ("05" is read as "5").
    QString text() const;
    // The text as it stands in the field right now ("05" while typing).
    QString displayedText() const;

    // Sets the month (clamped to 1..12) or empties the field.
    void setValue(std::optional<int> month);

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;

    // The number that `text` counts as (clamped), nothing when empty or
    // not a whole number.
    static std::optional<int> monthFromText(const QString& text);

signals:
    // On every change of value(): typed, stepped or set by code.
    void valueChanged();

protected:
    StepEnabled stepEnabled() const override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void onTextChanged(const QString& text);
    void change(std::optional<int> month);
    void showSettledText();

    std::optional<int> value_;
    bool settingText_ = false;
};

} // namespace sismed::app
