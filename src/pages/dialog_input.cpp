/*
 * Asks for a number and for the way to apply it. Both answers are kept up to date in inputValue_
 * and inputMode_ with each edit and click, so nothing is collected on OK. Cancel does not restore
 * them, so a caller has to look at the dialog's result before using the values.
 */
#include "pages/dialog_input.hpp"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace k42::pages {

namespace {

// Without a text table the built-in text is used and the entry number is ignored.
QString Text(const DialogTexts* texts, std::size_t entry, const char* resourceText) {
    return texts ? QString::fromStdString((*texts)[entry]) : QString::fromUtf8(resourceText);
}

}  // namespace

DialogInput::DialogInput(int inputValue, const DialogTexts* texts, QWidget* parent)
    : QDialog(parent), inputValue_(inputValue) {
    setObjectName(QStringLiteral("DialogInput"));
    setWindowTitle(Text(texts, dialog_text::kInputCaption, "输入数值"));

    auto* layout = new QVBoxLayout(this);
    auto* edit = new QLineEdit(QString::number(inputValue_), this);
    edit->setObjectName(QString::number(kValueId));
    layout->addWidget(edit);

    auto* group = new QGroupBox(Text(texts, dialog_text::kInputModeGroup, "方式"), this);
    group->setObjectName(QString::number(kModeGroupId));
    auto* groupLayout = new QHBoxLayout(group);
    const struct {
        int id;
        std::size_t entry;
        const char* resourceText;
        InputMode mode;
    } modes[] = {{kAbsoluteId, dialog_text::kInputAbsolute, "绝对值", InputMode::Absolute},
                 {kAddId, dialog_text::kInputAdd, "增加", InputMode::Add},
                 {kAddPercentId, dialog_text::kInputAddPercent, "增加百分比", InputMode::AddPercent}};
    for (const auto& m : modes) {
        auto* radio = new QRadioButton(Text(texts, m.entry, m.resourceText), group);
        radio->setObjectName(QString::number(m.id));
        // The button that matches the initial inputMode_ starts checked, so the display and the
        // stored mode agree before the first click.
        radio->setChecked(m.mode == inputMode_);
        // The mode is copied because the handler outlives the local array that m refers to.
        const InputMode mode = m.mode;
        connect(radio, &QRadioButton::clicked, this, [this, radio, mode] {
            if (radio->isChecked()) inputMode_ = mode;
        });
        groupLayout->addWidget(radio);
    }
    layout->addWidget(group);

    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(Text(texts, dialog_text::kOk, "确定"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    auto* cancel =
        buttons->addButton(Text(texts, dialog_text::kCancel, "取消"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("2"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Connected after the field has its first text, so the value passed in is kept as it is until
    // the user edits it.
    connect(edit, &QLineEdit::textChanged, this, &DialogInput::OnValueEdited);
    edit->setFocus();
    // With the text selected, the first key typed replaces the old number.
    edit->selectAll();
}

void DialogInput::OnValueEdited(const QString& text) {
    // This runs on each change of the text, so half-typed input such as a lone minus sign is
    // parsed too.
    inputValue_ = ParseInputValue(text.toStdString());
}

}  // namespace k42::pages
