// The text of sdv-sim --help: its options, the detector keys, the faults of the
// line, the detector file and examples.
#include "sim/SimProgram.h"

namespace sdv {

// Returns the whole --help text as one constant string, which the program prints before it opens
// any line and then exits. Nothing ties the text to the code it describes: the options come from
// the kOptions table, while the detector keys and faults are read by the detector parser. A new
// option, a changed default or a changed range therefore has to be entered here by hand as well.
// The layout is fixed too, with line breaks and column indents printed as typed.
QString SimProgramHelp()
{
    // The raw string takes quotes and backslashes literally, so "MODBUS\r" reaches the user as a
    // backslash and an r, not as a carriage return. It ends at the first closing parenthesis
    // followed directly by a double quote, so that pair must not occur within the text. Percent
    // signs, as in %НКПР, stay as they are because no arg() is applied to the result. The text
    // begins right after the opening parenthesis, which avoids a blank first line, and it ends
    // with its own line break, to which the program's output function adds another. The Cyrillic
    // names need the source to be read as UTF-8.
    return QStringLiteral(
R"(Usage: sdv-sim [options]

Simulates a line of gas detectors that answer Modbus RTU, for SDV Tool or any
Modbus master. It serves the line on a new pseudo-terminal and prints its path
as the first line of its output (open that path in SDV Tool: type it into the
port list and press Enter, and set the parity to None, as a pseudo-terminal
carries no parity), or on a serial device with -p (loop two USB adapters
with a null-modem cable: sdv-sim on one, SDV Tool on the other). It runs until
Ctrl+C (SIGINT) or SIGTERM.

The detectors act as real ones: they answer functions 03 and 06, take writes
of settings, zero, span and the current-output mode, switch to their
plain-text service mode on register 99 (event log, toxic-sensor block) and
back with "MODBUS\r". A detector given new line settings answers at them from
then on: given 9600 baud it no longer answers at 19200.

Options:
  -d, --detector SPEC   a detector, as key=value pairs separated by commas,
                        e.g. "address=5,model=СДВ-11,gas=1,level=8.5";
                        may be given many times
  -f, --file FILE       detectors from a detector file (below); may be
                        given many times, and with --detector
      --demo            the detectors of SDV Tool's demo line (also what is
                        served when no detector is given)
      --no-drift        the gas at the sensors keeps its level (it wanders
                        a little by default)
  -p, --port DEVICE     serve on this serial device (/dev/ttyUSB1) instead of
                        a new pseudo-terminal, or on a TCP port as a serial
                        device server's raw TCP port does: tcp://HOST:PORT
                        (tcp://127.0.0.1:0 takes a free port; the address
                        served is the first line printed). Open it in SDV
                        Tool as tcp://HOST:PORT
      --line SETTINGS   the serial device's settings at start, "19200 8E1"
                        by default. The device follows the line: when a
                        detector is given new settings, or enters or leaves
                        the service mode (9600 8N1), the device switches
                        to them once the detector's reply has gone out
      --other-master SETTINGS:ADDRESSES[:PERIOD_MS]
                        a second master polls the line at its own settings:
                        a read of registers 0..1 of each address in turn,
                        one every PERIOD_MS (200 by default), answered by
                        the detectors that listen at those settings, e.g.
                        "9600 8N1:1,2:250"
      --link PATH       also make a symbolic link PATH to the pseudo-terminal
                        (removed at exit), a stable name for scripts
  -v, --verbose         report what the detectors do (settings, service mode)
      --list-gases      print the gas tables with their row numbers
  -h, --help            this text

Detector keys (names are case-insensitive; "-" and "_" are ignored):
  address=N        Modbus address 1..247 (default 1). Two detectors may share
                   an address: their replies collide on the line
  model=NAME       СДВ-10, СДВ-11 (default), СДВ-12, СДВ-13, KRT-1, KRT-1D
                   (also SDV-11, sdv11, КРТ-1Д ...)
  serial=N         serial number; it must be one of the model's (the program
                   sorts detectors into families by it). Default: the model's
  firmware=V       new (default), old (older gas table), or the version word
                   as a number (0x0A15)
  gas=ROW|NAME     row of the gas table the firmware uses (default 1, methane
                   in %НКПР), or its formula or name (CO, Сероводород)
  unit=1|2|UNIT    the gas's first or second unit, or the unit by name
                   (%НКПР/lel, %об./vol, млн-1/ppm, мг/м3/mg/m3)
  level=X          gas at the sensor, in the gas's first unit as shown (8.5)
  gasschedule=LIST test gas applied, AT:LEVEL:TAU[:REMOVED] items: at AT
                   seconds of the line's clock LEVEL (first unit as shown)
                   reaches the sensor, whose reading follows it with the time
                   constant TAU seconds; REMOVED: when it is taken away, e.g.
                   "20:50:10:80" (several items: blanks between)
  gasrepeat=S      the gas schedule starts again every S seconds
  sensitivity=X    what the sensor makes of the test gas: 1 (default) reads
                   it as it is, 0.6 reads 40 % low, 0 does not respond
  readnoise=X      peak noise of the reading under test gas (first unit)
  zeroerror=X      a zero leaves the reading at X (first unit as shown)
  spanerror=X      a span leaves the reading at X times the calibration gas
  temperature=X    temperature in °C (default 23.5)
  range=N, threshold1=N (t1), threshold2=N (t2), magnet=N, hysteresis=N,
  zerozone=N       the registers as the detector holds them (raw values)
  register=R:V     any holding register 0..18 set to V (several: "8:500 17:3")
  line=SETTINGS    the detector's line settings (default "19200 8E1")
  state=BITS       bits set in register 4: a number or names among fault,
                   threshold1, threshold2, range, warmup, special, block,
                   current (the current-output setting mode), relay1, relay2,
                   relayd; several joined by "+" or blanks
  fault=BITS       bits set in register 5: a number or names among supply,
                   sensor, contaminated, bus, sensordata, displaydata, block1,
                   block2, hiderow1, unit2. A fault detail also sets the fault
                   bit of register 4
  held=1|4|20      in the current-output setting mode, the level held (mA)
  events=LIST      the event log, oldest first: CODE or CODE:ARGUMENT, e.g.
                   "1 4 8:25 20:0x44" (power on, zero, threshold 1 at 25 %,
                   line settings 9600 8N1); at most 512 events
  toxic=LIST       the toxic sensor's parameter block, values in block order:
                   word 1, word 2, value 1, value 2, zero offset, value 4,
                   value 5, table 1 (4 values), table 2, table 3; fewer
                   values leave the rest at the detector's own
Faults of the line (any detector, any time):
  silent           hears and takes everything but never answers
  slow=MS          every reply MS milliseconds late (past the master's
                   time-out of 1000 ms: a time-out)
  turnaround=MS    time from a request to the first byte of the reply (3)
  noisy[=BYTES]    bytes sent before every reply (hexadecimal, "00 FF")
  badcrc           replies go out with a wrong CRC
  chunks=N         a reply arrives in N pieces
  exception=R[:C]  reads covering register R and writes to it are refused
                   with exception code C (2, illegal data address, by
                   default); several: "8:2 9:4"
  logblocksilent=N the request for event-log block N (0..3) is not
                   answered in the service mode
  logblockshort=N[:BYTES]  event-log block N is answered with only BYTES
                   bytes (200) instead of 264
  logblocklate=N[:MS]  the second half of event-log block N comes MS ms
                   (500) after the first; the detector hears nothing until
                   it has sent it
  switchdelay=MS   the detector needs MS ms after the write of register 99
                   to enter the service mode and hears nothing until then
  modbusignore[=N] the first N (1) "MODBUS" commands are heard and ignored:
                   the detector stays in the service mode
  modbussilent     "MODBUS" is never answered: the detector stays in the
                   service mode

Detector file: one detector a section, opened by a line "[detector]", then one
key a line, "key = value" (a fault key may stand alone). "#" and ";" begin a
comment. Example:

  [detector]
  address = 5
  model = СДВ-11
  gas = 1            # methane, %НКПР
  level = 8.5
  events = 1 4 8:25

  [detector]
  address = 7
  model = СДВ-10
  gas = CO
  fault = sensor
  slow = 1500

Examples:
  sdv-sim                                   the demo line on a pseudo-terminal
  sdv-sim -d address=5 -d "address=7,model=KRT-1,gas=CO2,silent"
  sdv-sim -f line.ini --link /tmp/sdv-line
  sdv-sim -p /dev/ttyUSB1 --line "9600 8N1" -f line.ini
)");
}

}  // namespace sdv
