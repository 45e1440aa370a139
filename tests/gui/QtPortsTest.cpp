// The Qt window ports: queued work, window timers, message boxes (also from worker threads).
#include "platform/qt/QtMessageBox.h"
#include "platform/qt/QtWindowThread.h"
#include "platform/qt/QtWindowTimers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextLayout>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace kov {
namespace {

using namespace std::chrono_literals;

TEST(QtWindowThread, RunsWorkPostedFromAWorkerOnTheWindowThreadInOrder) {
    QtWindowThread window;
    std::vector<int> order;
    std::vector<QThread*> threads;
    // The worker is joined before the window thread turns its event loop, so all three items are
    // already queued when the first one runs. A post() that waited for its work would hang at the
    // join. The vectors need no lock, as the work that fills them is expected on this thread only.
    std::thread worker([&] {
        for (int k = 0; k < 3; ++k)
            window.post([&, k] {
                order.push_back(k);
                threads.push_back(QThread::currentThread());
            });
    });
    worker.join();
    // qWaitFor runs the event loop while it waits, which is what lets the posted work execute.
    ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 3; }, 5000));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    for (QThread* t : threads)
        EXPECT_EQ(t, qApp->thread());
}

struct TickCounter : TimerTarget {
    std::vector<TimerId> ticks;
    std::function<void(TimerId)> onTick;
    void onTimer(TimerId id) override {
        // The tick is recorded before the callback, so a tick that stops or destroys its timer
        // still counts.
        ticks.push_back(id);
        if (onTick)
            onTick(id);
    }
};

// Both ids have the same period, so by the time id 8 has ticked three times id 7 would have ticked
// again had its stop not worked. Its count must be exactly 1, and stopping it must leave id 8
// active.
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
    // With a period of one hour, a tick inside the five-second wait can only come from the second
    // start.
    timers.startTimer(1, std::chrono::hours(1));
    timers.startTimer(1, 5ms);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !target.ticks.empty(); }, 5000));
}

TEST(QtWindowTimers, TargetMayDestroyTheTimersInItsTick) {
    TickCounter target;
    auto timers = std::make_unique<QtWindowTimers>(target);
    target.onTick = [&](TimerId) {
        // This destroys the timers object while it is still calling onTimer, so it must not touch
        // its own members once the target returns.
        timers.reset();
    };
    timers->startTimer(3, 5ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return timers == nullptr; }, 5000));
    // Thirty milliseconds are about six periods: a timer that survived the reset would raise the
    // count above 1.
    QTest::qWait(30);
    EXPECT_EQ(target.ticks.size(), 1u);
}

// What the open box looked like, read when it appeared, and the button pressed.
struct SeenBox {
    // Plain copies taken while the box is open, so the checks after show() do not need the box
    // itself.
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons; // their texts without mnemonics, left to right
    QString defaultButton;
    bool closeButton = false;
    // The tests only compare this pointer with an expected address.
    QWidget* parent = nullptr;
    QThread* thread = nullptr;
    QRect geometry;
};

QString plain(const QString& text) {
    // Works on a copy, since remove() changes the string in place: "&Yes" becomes "Yes".
    return QString(text).remove(QLatin1Char('&'));
}

// Answers the next box that opens with the button reading `press`, recording it into `seen`.
void answerNextBox(SeenBox& seen, const QString& press, std::function<void()> whenOpen = {}) {
    // Must be called before show(), which blocks until the box is answered; the timer then ticks
    // inside the box's own event loop. The timer has no parent and deletes itself once it has
    // found a box. `seen` is held by reference and has to outlive that moment.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, &seen, press, whenOpen] {
        // No modal widget yet, or one that is not a message box, means trying again at the next
        // tick.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        // The lambda runs from this timer's own signal, so deletion is deferred to the event loop;
        // the stop keeps another tick from answering twice.
        poll->deleteLater();
        poll->stop();
        seen.caption = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        QList<QAbstractButton*> buttons = box->buttons();
        // buttons() does not promise the order on screen, so they are sorted by their x position,
        // mapped into the coordinates of the box because they sit in a nested container.
        std::sort(buttons.begin(), buttons.end(), [box](QAbstractButton* a, QAbstractButton* b) {
            return a->mapTo(box, QPoint()).x() < b->mapTo(box, QPoint()).x();
        });
        for (QAbstractButton* b : buttons)
            seen.buttons << plain(b->text());
        seen.defaultButton = box->defaultButton() ? plain(box->defaultButton()->text()) : "";
        seen.closeButton = box->windowFlags().testFlag(Qt::WindowCloseButtonHint);
        seen.parent = box->parentWidget();
        seen.thread = box->thread();
        seen.geometry = box->geometry();
        // Runs after the recording and before the press, so the callback still finds the box open.
        if (whenOpen)
            whenOpen();
        // The click ends the modal loop. If no button reads `press`, the box stays open and show()
        // does not return.
        for (QAbstractButton* b : buttons)
            if (plain(b->text()) == press)
                b->click();
    });
    poll->start(5);
}

struct BoxCase {
    const char* name;
    MsgButtons buttons;
    MsgIcon icon;
    QStringList expectButtons; // left to right, as the request names them
    QMessageBox::Icon expectIcon;
    // Compared with the button text after its mnemonic is removed, so it is written without "&".
    const char* press;
    MsgAnswer expectAnswer;
};

class QtMessageBoxCases : public ::testing::TestWithParam<BoxCase> {};

// One run for each BoxCase. The helper presses the named button, and both the look of the box and
// the returned answer are compared with the case.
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
    // The blank before "!" is drawn as a no-break space.
    EXPECT_EQ(QString(seen.text).replace(QChar::Nbsp, QLatin1Char(' ')).toStdString(), text);
    EXPECT_EQ(seen.buttons, c.expectButtons);
    // The leftmost button must be the default: for YesNo that is "Yes", even in the case that
    // presses "No".
    EXPECT_EQ(seen.defaultButton, c.expectButtons.front());
    EXPECT_EQ(seen.icon, c.expectIcon);
    // The request names no owner, so the box must have no parent.
    EXPECT_EQ(seen.parent, nullptr);
    // The operator's choice cannot be skipped by closing the copy error prompt.
    EXPECT_EQ(seen.closeButton, c.buttons != MsgButtons::AbortRetryIgnore);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, QtMessageBoxCases,
    ::testing::Values(
        BoxCase{
            "Ok", MsgButtons::Ok, MsgIcon::None, {"OK"}, QMessageBox::NoIcon, "OK", MsgAnswer::Ok},
        BoxCase{"YesNoExclamationNo",
                MsgButtons::YesNo,
                MsgIcon::Exclamation,
                {"Yes", "No"},
                QMessageBox::Warning,
                "No",
                MsgAnswer::No},
        BoxCase{"YesNoQuestionYes",
                MsgButtons::YesNo,
                MsgIcon::Question,
                {"Yes", "No"},
                QMessageBox::Question,
                "Yes",
                MsgAnswer::Yes},
        BoxCase{"OkCancelInformation",
                MsgButtons::OkCancel,
                MsgIcon::Information,
                {"OK", "Cancel"},
                QMessageBox::Information,
                "Cancel",
                MsgAnswer::Cancel},
        BoxCase{"AbortRetryIgnoreRetry",
                MsgButtons::AbortRetryIgnore,
                MsgIcon::Exclamation,
                {"Abort", "Retry", "Ignore"},
                QMessageBox::Warning,
                "Retry",
                MsgAnswer::Retry},
        BoxCase{"ErrorIgnore",
                MsgButtons::AbortRetryIgnore,
                MsgIcon::Error,
                {"Abort", "Retry", "Ignore"},
                QMessageBox::Critical,
                "Ignore",
                MsgAnswer::Ignore}),
    [](const auto& param) { return std::string(param.param.name); });

// Closing a box without a button gives the answer that changes nothing.
TEST(QtMessageBox, ClosingABoxAnswersItsNoOrCancel) {
    // AbortRetryIgnore is left out because its box has no close button, as the cases above check.
    for (const MsgButtons buttons : {MsgButtons::Ok, MsgButtons::YesNo, MsgButtons::OkCancel}) {
        QtMessageBox boxes;
        // The shot fires once show() is running its loop, and from there a poll looks for the box
        // and closes it.
        QTimer::singleShot(0, [] {
            QTimer* poll = new QTimer;
            QObject::connect(poll, &QTimer::timeout, [poll] {
                if (QWidget* box = QApplication::activeModalWidget()) {
                    poll->deleteLater();
                    box->close();
                }
            });
            poll->start(5);
        });
        const MsgAnswer answer = boxes.show({"t", "Raid", buttons, MsgIcon::None, nullptr});
        // The only button of an Ok box is also its answer on closing; the other two kinds must
        // give No and Cancel.
        EXPECT_EQ(answer, buttons == MsgButtons::Ok      ? MsgAnswer::Ok
                          : buttons == MsgButtons::YesNo ? MsgAnswer::No
                                                         : MsgAnswer::Cancel);
    }
}

// However wide the box turns out, word wrapping never leaves "!" or "?" alone at the start of
// a line: the blank before them does not break.
TEST(QtMessageBox, WrappingKeepsTheMarkWithItsWord) {
    QtMessageBox boxes;
    SeenBox seen;
    QFont font;
    answerNextBox(seen, "No", [&] {
        // QMessageBox gives its text label this object name. The font is copied while the box is
        // open, so that the layouts below measure with the font really used.
        font = QApplication::activeModalWidget()->findChild<QLabel*>("qt_msgbox_label")->font();
    });
    boxes.show({" Selected array may be the  BOOT OS  device. Please check !\n If yes, your "
                "system would crash.\n\n Are you sure to continue ? \n",
                "Warning Message", MsgButtons::YesNo, MsgIcon::Exclamation, nullptr});
    const QFontMetrics metrics(font);
    // Each line of the text is laid out alone. An empty one has width 0, less than the starting
    // width, so its inner loop does not run.
    for (const QString& paragraph : seen.text.split(QLatin1Char('\n'))) {
        // The widths go from that of "check !" alone up to the whole paragraph in steps of two
        // pixels, so the breaks fall at many different places. A wider line would not wrap at all.
        for (int width = metrics.horizontalAdvance(QStringLiteral("check !"));
             width <= metrics.horizontalAdvance(paragraph); width += 2) {
            QTextLayout layout(paragraph, font);
            QTextOption option;
            option.setWrapMode(QTextOption::WordWrap);
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                // The width decides where this line ends, and so where the next createLine()
                // begins; it must be set before the next line is asked for.
                line.setLineWidth(width);
                const QString start = paragraph.mid(line.textStart(), 1);
                EXPECT_TRUE(start != "!" && start != "?")
                    << width << ": " << paragraph.toStdString();
            }
            layout.endLayout();
        }
    }
}

// The window manager draws the caption in a bold title font beside the icon and the close
// button: a box with a short text is still wide enough for all of it.
TEST(QtMessageBox, ANarrowBoxIsWideEnoughForItsCaption) {
    QtMessageBox boxes;
    SeenBox seen;
    answerNextBox(seen, "OK");
    boxes.show({"Done.", "Non-Synchronized 'Mirror (RAID 1)' synchronizing", MsgButtons::Ok,
                MsgIcon::None, nullptr});
    // The application font in bold takes the place of the title font.
    QFont title = QApplication::font();
    title.setBold(true);
    const QFontMetrics metrics(title);
    // Two font heights are added for the icon and the close button: with a height of 16, the box
    // must be at least 32 pixels wider than the caption.
    EXPECT_GE(seen.geometry.width(),
              metrics.horizontalAdvance(seen.caption) + 2 * metrics.height());
}

TEST(QtMessageBox, TheFirstButtonIsTheDefault) {
    QtMessageBox boxes;
    SeenBox seen;
    answerNextBox(seen, "Abort");
    boxes.show({"t", "ERROR", MsgButtons::AbortRetryIgnore, MsgIcon::Exclamation, nullptr});
    EXPECT_EQ(seen.defaultButton, "Abort");
}

TEST(QtMessageBox, AnOwnedBoxSitsOnItsOwnerAndAGoneOwnerGivesNone) {
    QtMessageBox boxes;
    QWidget owner;
    owner.show();
    SeenBox seen;
    answerNextBox(seen, "OK");
    boxes.show({"t", "Raid", MsgButtons::Ok, MsgIcon::None, &owner});
    EXPECT_EQ(seen.parent, &owner);

    auto temporary = std::make_unique<QWidget>();
    // After the reset this is only an address with no widget behind it, so ownerWidget() must find
    // out that it is gone without reading through it.
    const void* gone = temporary.get();
    temporary.reset();
    EXPECT_EQ(QtMessageBox::ownerWidget(gone), nullptr);
}

TEST(QtMessageBox, AWorkersBoxRunsOnTheWindowThreadAndTheWorkerWaitsForTheAnswer) {
    QtMessageBox boxes;
    SeenBox seen;
    // Written by the worker and read on the window thread, hence atomic.
    std::atomic<bool> returned{false};
    // Starts as true so that the check below also fails if the callback never ran.
    bool returnedWhileOpen = true;
    // Starts with an answer other than the expected Ignore, so an answer that was never stored is
    // noticed.
    std::atomic<MsgAnswer> answer{MsgAnswer::Ok};
    // The box opens inside the window thread's loop; the poll answering it runs there too.
    answerNextBox(seen, "Ignore", [&] { returnedWhileOpen = returned.load(); });
    std::thread worker([&] {
        answer = boxes.show({"Data copy fail", "ERROR", MsgButtons::AbortRetryIgnore,
                             MsgIcon::Exclamation, nullptr});
        // Set only after show() has come back and the answer is stored, so a true value means the
        // answer can be read.
        returned = true;
    });
    // The wait must come before the join: it runs the event loop in which the box opens and is
    // answered. Joining first would block this thread while the worker waits for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return returned.load(); }, 10000));
    worker.join();
    EXPECT_FALSE(returnedWhileOpen);
    EXPECT_EQ(answer.load(), MsgAnswer::Ignore);
    EXPECT_EQ(seen.thread, qApp->thread());
    EXPECT_EQ(seen.caption.toStdString(), "ERROR");
}

} // namespace
} // namespace kov
