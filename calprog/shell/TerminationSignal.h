#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace qyr::shell {

// Turns SIGTERM into a Qt signal on the UI thread. The signal handler only writes one byte to
// a pipe; everything else happens when the event loop reads it.
class TerminationSignal : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignal(QObject* parent = nullptr);
    ~TerminationSignal() override;

signals:
    void Terminated();

private:
    void Read();

    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace qyr::shell
