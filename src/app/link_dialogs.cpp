#include "app/link_dialogs.hpp"

#include <QMessageBox>

#include "app/language_tables.hpp"
#include "app/updater_hand_over.hpp"
#include "app/window_passwords.hpp"

namespace k42::app {

namespace {

QMessageBox::Icon BoxIcon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Exclamation:
            return QMessageBox::Warning;
        case MessageIcon::Error:
            return QMessageBox::Critical;
        case MessageIcon::Information:
            break;
    }
    return QMessageBox::Information;
}

}  // namespace

LinkDialogs::LinkDialogs(QWidget& window, const MessageTexts& messages, const LanguageTables& tables)
    : window_(window), messages_(messages), tables_(tables) {}

void LinkDialogs::Attach(WindowPasswords& passwords, UpdaterHandOver& updater) {
    passwords_ = &passwords;
    updater_ = &updater;
}

MessageAnswer LinkDialogs::ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon,
                                       MessageButtons buttons) {
    QMessageBox box(BoxIcon(icon), QString::fromStdString(caption), QString::fromStdString(text),
                    buttons == MessageButtons::YesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
                    &window_);
    const int answer = box.exec();
    if (buttons == MessageButtons::Ok) return MessageAnswer::Ok;
    return answer == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
}

void LinkDialogs::ShowSearchWaitDialog() {
    if (searchDialog_) searchDialog_->Finish();
    searchDialog_ =
        new WaitDialog(WaitDialog::kComm, &window_, tables_.DialogText(pages::dialog_text::kSearchWait));
    searchDialog_->show();
}

void LinkDialogs::ShowLoadWaitDialog() {
    if (loadDialog_) loadDialog_->Finish();
    loadDialog_ =
        new WaitDialog(WaitDialog::kLoad, &window_, tables_.DialogText(pages::dialog_text::kLoadWait));
    loadDialog_->show();
}

MessageAnswer LinkDialogs::Tell(const LinkNotice& notice) {
    const WordedMessage message = WordLinkNotice(messages_, notice);
    return ShowMessage(message.text, message.caption, message.icon, message.buttons);
}

void LinkDialogs::ShowFirmwareMissing(const std::string& port) {
    const QString text =
        tables_
            .Named(
                "LinkFirmwareMissing",
                QStringLiteral("Only the ECU's bootloader answers on %s: its firmware must be written again. "
                               "Choose Upgrade to start the firmware updater on this port."))
            .replace(QStringLiteral("%s"), QString::fromStdString(port));
    ShowMessage(text.toStdString(), messages_[message::kWarningCaption], MessageIcon::Exclamation,
                MessageButtons::Ok);
}

void LinkDialogs::CloseSearchWaitDialog() {
    if (searchDialog_) searchDialog_->Finish();
}

void LinkDialogs::CloseLoadWaitDialog() {
    if (loadDialog_) loadDialog_->Finish();
}

// The handshake's question: the masked dialog.
std::array<std::uint8_t, 4> LinkDialogs::AskPassword() {
    return passwords_->AskPassword();
}

void LinkDialogs::RunUpdater(const std::string& port, const std::string& firmwareFile) {
    updater_->Run(port, firmwareFile);
}

void LinkDialogs::ConfigDownloadEnded(DownloadOutcome outcome, std::uint8_t refusedWriteCode) {
    const WordedMessage message = WordDownloadEnd(messages_, outcome, refusedWriteCode);
    ShowMessage(message.text, message.caption, message.icon, message.buttons);
}

void LinkDialogs::OfferHeldWork(HeldWorkOffer offer) {
    if (askHeldWork_) askHeldWork_(offer);
}

}  // namespace k42::app
