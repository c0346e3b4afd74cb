/*
 * Passes the command line to RunQyrPro and exits with its result.
 */
#include "calprog/shell/QyrPro.h"

int main(int argc, char** argv)
{
    return qyr::shell::RunQyrPro(argc, argv);
}
