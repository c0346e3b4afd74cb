#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace qyr::ui {

// The requests to quit that come from outside a program: SIGINT (Ctrl+C in its terminal),
// SIGTERM (a desktop or kill), SIGHUP (its terminal closed) and the session's end as Qt reports
// it (the session manager's commit before logout). Each arrives as Requested() on the UI thread,
// where the program closes its main window as the user closing it would: questions asked, files
// saved or kept, its hand-over socket removed. The signal handler only writes one byte to a
// pipe; everything else happens when the event loop reads it, in a nested loop too (a box up).
// One object at a time. The handler stays for as long as the process runs: a signal that comes
// once the object has gone (the program ending) is dropped, never the default's kill, until the
// program says it is ending (Ending below). A signal
// the program was started with ignored stays ignored.
class QuitRequests : public QObject
{
    Q_OBJECT

public:
    explicit QuitRequests(QObject* parent = nullptr);
    ~QuitRequests() override;

    // False when no pipe could be made: the signals then keep what they did before.
    bool Watching() const { return notifier_ != nullptr; }

    // The program is past its last question and only ends now: from here on a quit signal ends
    // it. The end goes on as it is (the signals a user repeats while it ends never cut it short),
    // but an end still running EndGraceSeconds after the first such signal is ended by that
    // signal's default handling: an end that hangs is never left for SIGKILL.
    static void Ending();
    static constexpr unsigned EndGraceSeconds = 10;
    // The quit signals received so far (SIGINT, SIGTERM, SIGHUP), as the handler counts them: a
    // wait that runs outside the event loop stops once it grows.
    static unsigned SignalsReceived();

    // Reads the pipe now rather than when the event loop next turns: a decision taken before the
    // loop runs (the start's next question) first hears a signal that came during a question
    // whose own loop had no turn left to read it. Emits Requested when one had come.
    void ReadPending() { Read(); }
    // For a question that a quit makes moot (the start question), asked just before it: reads
    // what came meanwhile (Requested for it, as ReadPending), and says whether a quit signal has
    // come since this object was made, counting one whose handler has not yet written to the
    // pipe and one sent that no thread has taken yet, which the program takes at its next turn.
    bool QuitSignalled();

signals:
    void Requested();

private:
    void Read();

    std::unique_ptr<QSocketNotifier> notifier_;
    // The signals the handler had counted when the object was made.
    unsigned receivedBefore_ = 0;
};

} // namespace qyr::ui
