// What a window says when it is closed while a request is out: the program waits for the answer
// (the service may have counted it already), at most for what is left of the request's
// time-out, and the window closes when it comes.
#pragma once

#include <QPointer>
#include <QWidget>
#include <chrono>

class QLabel;

namespace zelvar {

// "正在等待服务器的应答，收到后即关闭（最多还需N秒）"
QString closingNoticeText(int seconds);

// A small box over the window, without buttons, that counts the seconds down; object name
// "closingNotice", its text "closingNoticeText". It goes with the window.
class ClosingNotice : public QWidget {
public:
    // Shown at once over window for the exchange awaited now; none when no exchange is awaited.
    static QPointer<ClosingNotice> showOver(QWidget &window);

private:
    ClosingNotice(QWidget &window, std::chrono::steady_clock::time_point deadline);
    void showTimeLeft();

    QLabel *m_text;
    std::chrono::steady_clock::time_point m_deadline;
};

} // namespace zelvar
