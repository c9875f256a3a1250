/*
 * Fills the Port menu with two fixed commands and a changing list of ports, all in one exclusive
 * group so that a single item carries the mark. User choices leave as signals.
 */
#include "app/port_menu.hpp"

namespace k42::app {

namespace {

QAction* MenuItem(QMenu* menu, QActionGroup* marks, int id, const QString& text) {
    QAction* action = menu->addAction(text);
    action->setObjectName(QString::number(id));
    action->setCheckable(true);
    marks->addAction(action);
    return action;
}

}  // namespace

PortMenu::PortMenu(QMenu* menu) : QObject(menu), menu_(menu), marks_(new QActionGroup(this)) {
    marks_->setExclusive(true);
    autoSearch_ = MenuItem(menu_, marks_, kAutoSearchId, QStringLiteral("自动搜索(&Z)"));
    disconnect_ = MenuItem(menu_, marks_, kDisconnectId, QStringLiteral("断开(&D)"));
    menu_->addSeparator();
    // triggered fires when the user picks the item, not on setChecked, so MarkAutoSearch and
    // MarkDisconnect move the mark without sending a command.
    connect(autoSearch_, &QAction::triggered, this, &PortMenu::autoSearchChosen);
    connect(disconnect_, &QAction::triggered, this, &PortMenu::disconnectChosen);
}

void PortMenu::RefreshPorts(const std::vector<std::string>& ports) {
    // Ports beyond the limit get no item: 120 ports give 100 items, with ids 33001 to 33100.
    const auto count = std::min<std::size_t>(ports.size(), kMaxPorts);
    if (static_cast<std::size_t>(portActions_.size()) == count) return;
    // A mark on a port item goes with it; the rebuilt items start unmarked.
    for (QAction* action : portActions_) {
        marks_->removeAction(action);
        menu_->removeAction(action);
        action->deleteLater();
    }
    portActions_.clear();
    for (std::size_t i = 0; i < count; ++i) {
        const QString name = QString::fromStdString(ports[i]);
        QAction* action = MenuItem(menu_, marks_, kFirstPortId + static_cast<int>(i), name);
        // The item's text may carry an access key marker; the port is the name it was made from.
        connect(action, &QAction::triggered, this, [this, name] { emit portChosen(name); });
        portActions_.append(action);
    }
}

}  // namespace k42::app
