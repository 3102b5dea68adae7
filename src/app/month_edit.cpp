/*
 * Edits an optional whole number in a spin box, keeping the value apart from the text on show.
 * Typing updates the value at once, clamped to the range, and leaves the text as typed; a step,
 * setValue() or losing the focus rewrites the text from the value. An empty field is no value.
 */
#include "app/month_edit.h"

#include <algorithm>

#include <QLineEdit>

namespace sismed::app {

MonthEdit::MonthEdit(QWidget* parent) : QAbstractSpinBox(parent)
{
    setAccelerated(false);
    setWrapping(false);
    connect(lineEdit(), &QLineEdit::textChanged, this, &MonthEdit::onTextChanged);
}

std::optional<int> MonthEdit::monthFromText(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    long long n = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        // Capped at each digit so that a long text cannot overflow: "5000" goes 5, 50, 500, 1000.
        n = std::min<long long>(n * 10 + (c.unicode() - u'0'), 1000);
    }
    return int(std::clamp<long long>(n, kMinimum, kMaximum));
}

QString MonthEdit::text() const
{
    return value_ ? QString::number(*value_) : QString();
}

QString MonthEdit::displayedText() const
{
    return lineEdit()->text();
}

void MonthEdit::setValue(std::optional<int> month)
{
    if (month)
        month = std::clamp(*month, kMinimum, kMaximum);
    const bool changed = month != value_;
    value_ = month;
    // Even when the value is unchanged: a typed "007" already gave 7, but still shows its zeros.
    showSettledText();
    if (changed)
        emit valueChanged();
}

void MonthEdit::stepBy(int steps)
{
    // An empty field steps from 0; setValue() clamps the result.
    setValue(value_.value_or(0) + steps);
    lineEdit()->selectAll();
}

QValidator::State MonthEdit::validate(QString& input, int& /*pos*/) const
{
    for (const QChar c : std::as_const(input))
        if (c < u'0' || c > u'9')
            return QValidator::Invalid; // whole numbers only
    return QValidator::Acceptable;
}

void MonthEdit::fixup(QString& input) const
{
    input = text();
}

QAbstractSpinBox::StepEnabled MonthEdit::stepEnabled() const
{
    if (isReadOnly())
        return StepNone;
    if (!value_)
        return StepUpEnabled | StepDownEnabled;
    StepEnabled enabled = StepNone;
    if (*value_ < kMaximum)
        enabled |= StepUpEnabled;
    if (*value_ > kMinimum)
        enabled |= StepDownEnabled;
    return enabled;
}

void MonthEdit::focusOutEvent(QFocusEvent* event)
{
    QAbstractSpinBox::focusOutEvent(event);
    showSettledText();
}

void MonthEdit::onTextChanged(const QString& typed)
{
    if (settingText_)
        return;
    change(monthFromText(typed));
}

void MonthEdit::change(std::optional<int> month)
{
    if (month == value_)
        return;
    value_ = month;
    emit valueChanged();
}

void MonthEdit::showSettledText()
{
    const QString settled = text();
    if (lineEdit()->text() == settled)
        return;
    // setText() calls onTextChanged() before it returns; the flag keeps that from counting as
    // typing.
    settingText_ = true;
    lineEdit()->setText(settled);
    settingText_ = false;
}

} // namespace sismed::app
