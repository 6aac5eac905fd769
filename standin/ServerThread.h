// A thread of its own for a TLS server: the server is made, listens and is served there, in
// the thread's own event loop, until stop() returns with the thread ended completely.
#pragma once

#include <QtGlobal>

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace zelvar::standin {

// A joinable std::thread rather than a QThread: QThread::wait() returns before the thread has
// run its thread-exit cleanup (OpenSSL frees the thread's error queue and random generators
// there), and a process that exits meanwhile loses that memory.
class ServerThread {
public:
    // Called in the new thread: makes the server, has it listen and sets the port it listens
    // on (0 when listening failed). The server lives until the thread ends.
    using MakeServer = std::function<std::unique_ptr<QObject>(quint16 &port)>;

    ServerThread() = default;
    ~ServerThread() { stop(); }
    ServerThread(const ServerThread &) = delete;
    ServerThread &operator=(const ServerThread &) = delete;

    // The port listened on, or 0 when listening failed (the thread has then ended).
    quint16 start(MakeServer make)
    {
        std::future<quint16> port = m_listening.get_future();
        m_thread = std::thread([this, make = std::move(make)] { run(make); });
        const quint16 result = port.get();
        if (result == 0)
            m_thread.join();
        return result;
    }

    // Returns once the thread has ended completely, its thread-exit cleanup included.
    void stop()
    {
        if (!m_thread.joinable())
            return;
        QEventLoop *loop = m_loop;
        QMetaObject::invokeMethod(
            loop, [loop] { loop->quit(); }, Qt::QueuedConnection);
        m_thread.join();
    }

private:
    void run(const MakeServer &make)
    {
        QEventLoop loop; // first: it gives this thread the event dispatcher the sockets need
        {
            quint16 port = 0;
            std::unique_ptr<QObject> server = make(port);
            m_loop = &loop;
            m_listening.set_value(port);
            if (port != 0)
                loop.exec();
        }
        // What a QThread does at its end: the deleteLater() calls still pending.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::promise<quint16> m_listening; // start() is called once
    std::thread m_thread;
    QEventLoop *m_loop = nullptr; // set before the port is announced, valid until the thread ends
};

} // namespace zelvar::standin
