/*
 * Hands the arguments on and returns the resulting exit code.
 */
#include "cli/commands.h"

int main(int argc, char** argv)
{
    return sismed::cli::runCommandLine(argc, argv);
}
