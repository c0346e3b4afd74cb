#include "shell/QyrLog.h"

int main(int argc, char** argv)
{
    return qyr::logshell::RunQyrLog(argc, argv);
}
