#pragma once

// The loopback FTP stand-in of the Tufo logger (tufo_ftp_server.py, on pyftpdlib) for tests:
// started on a free port of 127.0.0.1 serving a folder of the test's, it journals every command
// line it receives. Link logprog_tufo_ftp_server for the script's and Python's paths.
#include <QProcess>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qyr::logtest {

class TufoFtpServer
{
public:
    // stallAfter >= 0: downloads stop after that many bytes and never finish.
    TufoFtpServer(const std::filesystem::path& folder, std::string user, std::string password,
                  long stallAfter = -1)
        : root_(folder / "logger"), journal_(folder / "ftp-journal.txt")
    {
        std::filesystem::create_directories(root_);
        std::filesystem::remove(journal_);
        QStringList arguments{QStringLiteral(QYR_TUFO_FTP_SERVER),
                              QString::fromStdString(root_.string()),
                              QString::fromStdString(journal_.string()),
                              QString::fromStdString(user), QString::fromStdString(password)};
        if (stallAfter >= 0)
            arguments << QStringLiteral("--stall-after") << QString::number(stallAfter);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(QStringLiteral(QYR_SYSTEM_PYTHON3), arguments);
        if (!process_.waitForStarted(10000))
            return;
        while (process_.state() == QProcess::Running && !process_.canReadLine())
            process_.waitForReadyRead(200);
        const QString line = QString::fromUtf8(process_.readLine()).trimmed();
        if (line.startsWith(QLatin1String("PORT ")))
            port_ = line.mid(5).toInt();
        else
            error_ = QString::fromUtf8(process_.readAllStandardError()).toStdString();
    }
    ~TufoFtpServer() { Stop(); }
    TufoFtpServer(const TufoFtpServer&) = delete;
    TufoFtpServer& operator=(const TufoFtpServer&) = delete;

    void Stop()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    // 0 when the server did not start (Error() says why).
    int Port() const { return port_; }
    const std::string& Error() const { return error_; }
    const std::filesystem::path& Root() const { return root_; }

    // The command lines received so far, without the transfers' own set-up.
    std::vector<std::string> Journal() const
    {
        std::vector<std::string> lines;
        std::ifstream in(journal_);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    std::vector<std::string> Commands() const
    {
        std::vector<std::string> kept;
        for (const std::string& line : Journal()) {
            const std::string head = line.substr(0, 4);
            if (head == "STOR" || head == "RETR" || head == "DELE" || head == "TIME" ||
                head == "DATE")
                kept.push_back(line);
        }
        return kept;
    }

private:
    std::filesystem::path root_;
    std::filesystem::path journal_;
    QProcess process_;
    int port_ = 0;
    std::string error_;
};

} // namespace qyr::logtest
