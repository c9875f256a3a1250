#pragma once

#include <QActionGroup>
#include <QMenu>
#include <QObject>
#include <string>
#include <vector>

namespace k42::app {

// The Port menu: automatic search, disconnect, a separator, then one item per serial port (ids 33001 ..
// 33100). The radio mark shows the last of these commands. The port items are rebuilt only when the number
// of ports changes.
//
// Thread: the UI thread.
class PortMenu : public QObject {
    Q_OBJECT
public:
    static constexpr int kAutoSearchId = 32999;
    static constexpr int kDisconnectId = 33000;
    static constexpr int kFirstPortId = 33001;
    static constexpr int kMaxPorts = 100;

    explicit PortMenu(QMenu* menu);

    void RefreshPorts(const std::vector<std::string>& ports);
    void MarkAutoSearch() { autoSearch_->setChecked(true); }
    void MarkDisconnect() { disconnect_->setChecked(true); }

    QMenu* menu() const { return menu_; }
    QAction* autoSearchAction() const { return autoSearch_; }
    QAction* disconnectAction() const { return disconnect_; }
    // The port items in menu order.
    QList<QAction*> portActions() const { return portActions_; }

signals:
    void autoSearchChosen();
    void disconnectChosen();
    void portChosen(const QString& name);

private:
    QMenu* menu_;
    QActionGroup* marks_;
    QAction* autoSearch_;
    QAction* disconnect_;
    QList<QAction*> portActions_;
};

}  // namespace k42::app
