/*
 * Decides what a request to stop does: the first raises a flag and lets the program go on, a later
 * one tells the caller to let it end. A message is written only while a service address is set.
 */
#include "cli/Console.h"

#include "cli/CliLink.h"

namespace sdv::cli {

namespace {

// Only what is safe in a signal handler: the texts are put together by hand.
void WriteAddress(int address)
{
    // Filled from the right, the last byte staying the terminator: 47 leaves i at 1 and the text
    // "47". There is room for three digits.
    char digits[4] = {};
    int i = 3;
    for (int a = address; a > 0 && i > 0; a /= 10)
        digits[--i] = static_cast<char>('0' + a % 10);
    WriteErrorRaw(digits + i);
}

}  // namespace

bool TakeStop()
{
    // Read once, so the test and the message speak of the same address.
    const int address = ServiceAddress;
    if (StopRequested == 0) {
        StopRequested = 1;
        if (address > 0) {
            WriteErrorRaw("sdvtool-cli: stopping: detector ");
            WriteAddress(address);
            WriteErrorRaw(" is sent back to Modbus first (a second signal ends at once)\n");
        }
        return true;
    }
    if (address > 0) {
        WriteErrorRaw("sdvtool-cli: ended at once: detector ");
        WriteAddress(address);
        WriteErrorRaw(" may be left in its service mode (restart it if it does not answer)\n");
    }
    return false;
}

}  // namespace sdv::cli
