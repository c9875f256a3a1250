#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <functional>
#include <vector>

namespace k42::test {

// Answers every message box the program under test opens, from inside the box's own nested loop as a fitter
// would, and keeps its text. A question takes the next of the test's `answers`, then `answer`; a box without
// that button is closed with Ok. A box may be held open a while first (`holdMs`, passed by `holdOpen` when
// given; `whileOpen` runs then).
// A test that expects no box says so with `failOnAny`: a box that opens then fails the test, with its text.
class MessageBoxHook : public QObject {
  public:
    MessageBoxHook() {
        connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
        timer_.start(20);
    }

    std::vector<QString> texts;
    std::vector<QMessageBox::StandardButton> answers;
    QMessageBox::StandardButton answer = QMessageBox::No;
    int holdMs = 0;
    // Passes a box's hold inside its nested loop instead of a real timer (a window in simulated time passes
    // it there: MainWindowRig::Wait).
    std::function<void(int ms)> holdOpen;
    std::function<void()> whileOpen;
    bool failOnAny = false;

  private:
    void Poll() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible() || answering_.contains(box)) continue;
            answering_.insert(box);
            // A later box may be built at the same address once this one is gone.
            connect(box, &QObject::destroyed, this, [this, box] { answering_.remove(box); });
            texts.push_back(box->text());
            if (failOnAny) ADD_FAILURE() << "unexpected message box: " << box->text().toStdString();
            QPointer<QMessageBox> guard(box);
            const int hold = holdMs;
            QTimer::singleShot(holdOpen ? 0 : hold, this, [this, guard, hold] {
                if (holdOpen && hold > 0) holdOpen(hold);
                if (whileOpen) whileOpen();
                if (!guard) return;
                QAbstractButton* button = nullptr;
                if (!answers.empty() && (button = guard->button(answers.front())))
                    answers.erase(answers.begin());
                if (!button) button = guard->button(answer);
                if (!button) button = guard->button(QMessageBox::Ok);
                if (button) button->click();
            });
        }
    }

    QTimer timer_;
    QSet<QMessageBox*> answering_;
};

}  // namespace k42::test
