// The Qt window ports: queued work, window timers, message boxes (also from worker threads).
#include "platform/qt/QtMessageBox.h"
#include "platform/qt/QtWindowThread.h"
#include "platform/qt/QtWindowTimers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace kov {
namespace {

using namespace std::chrono_literals;

// Runs the window ports against a live Qt event loop: the tests post work, start timers or open
// message boxes, then spin the loop with qWaitFor until the effect shows or a timeout ends the
// wait. Results come back through captured references: TickCounter gathers timer ids, and
// answerNextBox fills a SeenBox from inside the box's own modal loop. That helper must be armed
// before show, because show returns after a button was pressed. This first test posts 0, 1 and 2
// from a worker and expects them in that order on the application's thread.
TEST(QtWindowThread, RunsWorkPostedFromAWorkerOnTheWindowThreadInOrder) {
    QtWindowThread window;
    std::vector<int> order;
    std::vector<QThread*> threads;
    std::thread worker([&] {
        // k is captured by value because the work may run after the loop has moved on. The vectors
        // need no lock, since the posted work is meant to run on the thread that also reads them.
        for (int k = 0; k < 3; ++k)
            window.post([&, k] {
                order.push_back(k);
                threads.push_back(QThread::currentThread());
            });
    });
    // The join blocks this thread, so the three posts have been made before its event loop next
    // runs.
    worker.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 3; }, 5000));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    for (QThread* t : threads)
        EXPECT_EQ(t, qApp->thread());
}

// Records a tick before calling the hook, so a tick whose hook stops or destroys the timers still
// counts.
struct TickCounter : TimerTarget {
    std::vector<TimerId> ticks;
    std::function<void(TimerId)> onTick;
    void onTimer(TimerId id) override {
        ticks.push_back(id);
        // The hook is optional, and calling an empty std::function would throw.
        if (onTick)
            onTick(id);
    }
};

// Timer 7 stops itself in its first tick while timer 8, with the same period, goes on. Waiting for
// three ticks of 8 gives 7 time for a second one, so a count of exactly 1 shows that the stop took
// effect.
TEST(QtWindowTimers, TicksPerIdAndStopsFromInsideItsOwnTick) {
    TickCounter target;
    QtWindowTimers timers(target);
    target.onTick = [&](TimerId id) {
        if (id == 7)
            timers.stopTimer(7);
    };
    timers.startTimer(7, 5ms);
    timers.startTimer(8, 5ms);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::count(target.ticks.begin(), target.ticks.end(), 8) >= 3; }, 5000));
    EXPECT_EQ(std::count(target.ticks.begin(), target.ticks.end(), 7), 1);
    EXPECT_FALSE(timers.isActive(7));
    EXPECT_TRUE(timers.isActive(8));
}

TEST(QtWindowTimers, RestartTakesTheNewPeriod) {
    TickCounter target;
    QtWindowTimers timers(target);
    // One hour is far beyond the 5 s wait below, so a tick within it can come only from the second
    // start with 5 ms.
    timers.startTimer(1, std::chrono::hours(1));
    timers.startTimer(1, 5ms);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !target.ticks.empty(); }, 5000));
}

TEST(QtWindowTimers, TargetMayDestroyTheTimersInItsTick) {
    TickCounter target;
    auto timers = std::make_unique<QtWindowTimers>(target);
    target.onTick = [&](TimerId) {
        timers.reset();
    };
    timers->startTimer(3, 5ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return timers == nullptr; }, 5000));
    // Leaves time for several more 5 ms periods; the count must stay at the one tick that
    // destroyed the timers.
    QTest::qWait(30);
    EXPECT_EQ(target.ticks.size(), 1u);
}

// What the open box looked like, read when it appeared, and the button pressed.
struct SeenBox {
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QWidget* parent = nullptr;
    // The thread the box object belongs to, compared with the application's when a worker asks for
    // the box.
    QThread* thread = nullptr;
};

// Answers the next box that opens with `press`, recording it into `seen`.
void answerNextBox(SeenBox& seen, QMessageBox::StandardButton press,
                   std::function<void()> whenOpen = {}) {
    // On the heap because it has to outlive this call: it fires later, inside the loop of the
    // modal box.
    auto* poll = new QTimer;
    // seen is held by reference and must live until the box is answered; press and whenOpen are
    // copied because the parameters end with this call.
    QObject::connect(poll, &QTimer::timeout, [poll, &seen, press, whenOpen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        // Deleted later, not at once, because the timer is still emitting its signal here.
        poll->deleteLater();
        poll->stop();
        seen.caption = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        seen.buttons = box->standardButtons();
        seen.defaultButton = box->standardButton(box->defaultButton());
        seen.parent = box->parentWidget();
        seen.thread = box->thread();
        if (whenOpen)
            whenOpen();
        // Pressed last, since the click closes the box whose properties are read above. press must
        // be among the buttons shown, as button() gives null for any other.
        box->button(press)->click();
    });
    poll->start(5);
}

// One row of the table: what is asked for, how Qt must show it, the button pressed and the answer
// due. For example, MsgIcon::Exclamation must appear as QMessageBox::Warning and MsgIcon::Error as
// Critical.
struct BoxCase {
    // Becomes part of the generated test name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    MsgButtons buttons;
    MsgIcon icon;
    QMessageBox::StandardButtons expectButtons;
    QMessageBox::Icon expectIcon;
    QMessageBox::StandardButton press;
    MsgAnswer expectAnswer;
};

class QtMessageBoxCases : public ::testing::TestWithParam<BoxCase> {};

TEST_P(QtMessageBoxCases, ShowsExactlyWhatWasAskedAndAnswersTheButtonPressed) {
    const BoxCase& c = GetParam();
    QtMessageBox boxes;
    SeenBox seen;
    answerNextBox(seen, c.press);
    // Text with markup characters and doubled spaces must stand as it is.
    const std::string text = " Plugged out  disk <b>is</b> a member.\n Please check !";
    const MsgAnswer answer = boxes.show({text, "Confirming Message", c.buttons, c.icon, nullptr});
    EXPECT_EQ(answer, c.expectAnswer);
    EXPECT_EQ(seen.caption.toStdString(), "Confirming Message");
    EXPECT_EQ(seen.text.toStdString(), text);
    EXPECT_EQ(seen.buttons, c.expectButtons);
    EXPECT_EQ(seen.icon, c.expectIcon);
    EXPECT_EQ(seen.parent, nullptr);
}

// The rows press No, Cancel, Retry and Ignore as well as the first buttons, so an answer fixed to
// the first button would fail.
INSTANTIATE_TEST_SUITE_P(
    Boxes, QtMessageBoxCases,
    ::testing::Values(BoxCase{"Ok", MsgButtons::Ok, MsgIcon::None, QMessageBox::Ok,
                              QMessageBox::NoIcon, QMessageBox::Ok, MsgAnswer::Ok},
                      BoxCase{"YesNoExclamationNo", MsgButtons::YesNo, MsgIcon::Exclamation,
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::Warning,
                              QMessageBox::No, MsgAnswer::No},
                      BoxCase{"YesNoQuestionYes", MsgButtons::YesNo, MsgIcon::Question,
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::Question,
                              QMessageBox::Yes, MsgAnswer::Yes},
                      BoxCase{"OkCancelInformation", MsgButtons::OkCancel, MsgIcon::Information,
                              QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Information,
                              QMessageBox::Cancel, MsgAnswer::Cancel},
                      BoxCase{"AbortRetryIgnoreRetry", MsgButtons::AbortRetryIgnore,
                              MsgIcon::Exclamation,
                              QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore,
                              QMessageBox::Warning, QMessageBox::Retry, MsgAnswer::Retry},
                      BoxCase{"ErrorIgnore", MsgButtons::AbortRetryIgnore, MsgIcon::Error,
                              QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore,
                              QMessageBox::Critical, QMessageBox::Ignore, MsgAnswer::Ignore}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(QtMessageBox, TheFirstButtonIsTheDefault) {
    QtMessageBox boxes;
    SeenBox seen;
    answerNextBox(seen, QMessageBox::Abort);
    boxes.show({"t", "ERROR", MsgButtons::AbortRetryIgnore, MsgIcon::Exclamation, nullptr});
    EXPECT_EQ(seen.defaultButton, QMessageBox::Abort);
}

TEST(QtMessageBox, AnOwnedBoxSitsOnItsOwnerAndAGoneOwnerGivesNone) {
    QtMessageBox boxes;
    QWidget owner;
    owner.show();
    SeenBox seen;
    answerNextBox(seen, QMessageBox::Ok);
    boxes.show({"t", "Raid", MsgButtons::Ok, MsgIcon::None, &owner});
    EXPECT_EQ(seen.parent, &owner);

    // The address is kept after its widget is destroyed; the lookup must give null for it and not
    // hand it back as a widget.
    auto temporary = std::make_unique<QWidget>();
    const void* gone = temporary.get();
    temporary.reset();
    EXPECT_EQ(QtMessageBox::ownerWidget(gone), nullptr);
}

TEST(QtMessageBox, AWorkersBoxRunsOnTheWindowThreadAndTheWorkerWaitsForTheAnswer) {
    QtMessageBox boxes;
    SeenBox seen;
    std::atomic<bool> returned{false};
    // Starts as true so that the check below fails if the hook did not run.
    bool returnedWhileOpen = true;
    std::atomic<MsgAnswer> answer{MsgAnswer::Ok};
    // The box opens inside the window thread's loop; the poll answering it runs there too.
    answerNextBox(seen, QMessageBox::Ignore, [&] { returnedWhileOpen = returned.load(); });
    std::thread worker([&] {
        answer = boxes.show({"Data copy fail", "ERROR", MsgButtons::AbortRetryIgnore,
                             MsgIcon::Exclamation, nullptr});
        // Set once show has returned. The hook reads it while the box is still open, so false
        // there shows that the worker was waiting.
        returned = true;
    });
    // The loop has to run before the join: joining first would block the very thread that shows
    // and answers the box.
    ASSERT_TRUE(QTest::qWaitFor([&] { return returned.load(); }, 10000));
    worker.join();
    EXPECT_FALSE(returnedWhileOpen);
    EXPECT_EQ(answer.load(), MsgAnswer::Ignore);
    EXPECT_EQ(seen.thread, qApp->thread());
    EXPECT_EQ(seen.caption.toStdString(), "ERROR");
}

} // namespace
} // namespace kov
