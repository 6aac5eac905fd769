// The closing notice: a label in a small dialog-like window, its count renewed by a timer.
#include "window/ClosingNotice.h"

#include "service/Exchange.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace zelvar {

QString closingNoticeText(int seconds)
{
    return QStringLiteral("正在等待服务器的应答，收到后即关闭（最多还需") + QString::number(seconds) +
           QStringLiteral("秒）");
}

QPointer<ClosingNotice> ClosingNotice::showOver(QWidget &window)
{
    const std::optional<std::chrono::milliseconds> left = awaitedExchangeTimeLeft();
    if (!left)
        return nullptr;
    auto *notice = new ClosingNotice(window, std::chrono::steady_clock::now() + *left);
    notice->show();
    notice->raise();
    return notice;
}

ClosingNotice::ClosingNotice(QWidget &window, std::chrono::steady_clock::time_point deadline)
    : QWidget(&window, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), // no close button
      m_text(new QLabel(this)), m_deadline(deadline)
{
    setObjectName(QStringLiteral("closingNotice"));
    setWindowTitle(QStringLiteral("Zelvar"));
    m_text->setObjectName(QStringLiteral("closingNoticeText"));
    auto *layout = new QVBoxLayout(this);
    const int air = fontMetrics().height();
    layout->setContentsMargins(air, air, air, air);
    layout->addWidget(m_text);
    showTimeLeft();
    auto *ticks = new QTimer(this);
    connect(ticks, &QTimer::timeout, this, [this] { showTimeLeft(); });
    ticks->start(250);
}

void ClosingNotice::showTimeLeft()
{
    const auto left = std::chrono::ceil<std::chrono::seconds>(m_deadline - std::chrono::steady_clock::now());
    m_text->setText(closingNoticeText(int(std::max<long long>(left.count(), 0))));
}

} // namespace zelvar
