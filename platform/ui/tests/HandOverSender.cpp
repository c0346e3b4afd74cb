// Hands the bytes of a file over to a window class, as the other program does.
// Exit code: 0 sent, 1 nobody listens, 2 refused (the reason on standard error), 3 usage.
#include "platform/ui/HandOver.h"

#include <QCoreApplication>

#include <fstream>
#include <iostream>
#include <iterator>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " <window class> <file holding the message>\n";
        return 3;
    }
    std::ifstream file(argv[2], std::ios::binary);
    std::string message((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::string error;
    switch (qyr::ui::SendHandOver(argv[1], message, error)) {
    case qyr::ui::HandOverResult::Sent:
        return 0;
    case qyr::ui::HandOverResult::NoServer:
    case qyr::ui::HandOverResult::Unanswered:
        return 1;
    case qyr::ui::HandOverResult::Refused:
        std::cerr << error << "\n";
        return 2;
    }
    return 3;
}
