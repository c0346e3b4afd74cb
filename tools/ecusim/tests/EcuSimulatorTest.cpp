/*
 * Tests the simulated ECU at two levels. Most tests hand request bytes straight to the simulator,
 * which takes one request at a time and returns its reply with the number of bytes used; they set
 * up memory, locks, faults, dumps or programming first and compare exact replies. The runner tests
 * put the same simulator behind a pseudo-terminal and talk to it through a real serial port, which
 * adds what depends on time: pacing, delays and the dropping of incomplete requests. State such as
 * an open dump or a part-used fault carries over from one request to the next, so the order of the
 * calls within a test matters.
 */
#include "tools/ecusim/EcuSimulator.h"
#include "platform/os/SerialPort.h"
#include "seriallink/EraseCode.h"
#include "tools/ecusim/EcuSimRunner.h"

#include <gtest/gtest.h>

#include <thread>

using namespace qyr::ecusim;
using namespace std::chrono_literals;

namespace {

// Sends one complete request and returns the reply. It also checks that the simulator recognised
// the request and used all of its bytes. An empty result is how silence looks, so a request the
// ECU hears but does not answer still passes these checks.
std::vector<uint8_t> Reply(EcuSimulator& ecu, std::vector<uint8_t> request, uint32_t baud = 38400)
{
    auto handled = ecu.Handle(request, baud);
    EXPECT_TRUE(handled);
    if (!handled)
        return {};
    EXPECT_EQ(handled->consumed, request.size());
    return handled->reply;
}

} // namespace

// In a request's first byte the top three bits give the operation and the low five the high part
// of the address: 0xC0 reads a byte, 0xE0 reads a word, 0x80 writes a byte and 0xA0 writes a word.
// So 0xDF 0x00 reads 0x1F00 and 0xA3 0x22 writes a word at 0x0322. A reply repeats the two request
// bytes and then holds a 16-bit value, high byte first.
TEST(EcuSimulator, AnswersReadsAndWritesFromItsImage)
{
    EcuSimulator ecu;
    ecu.PokeBytes(0x1F00, {0x5A});
    ecu.PokeBytes(0x0310, {0x12, 0x34});
    const struct
    {
        bool bigEndian;
        std::vector<uint8_t> request, reply;
    } cases[] = {
        {true, {0xDF, 0x00}, {0xDF, 0x00, 0x00, 0x5A}},
        {true, {0xC3, 0x10}, {0xC3, 0x10, 0x00, 0x12}},
        {true, {0xE3, 0x10}, {0xE3, 0x10, 0x12, 0x34}},
        {true, {0x83, 0x20, 0x00, 0x77}, {0x83, 0x20, 0x00, 0x77}},
        {true, {0xA3, 0x22, 0xAB, 0xCD}, {0xA3, 0x22, 0xAB, 0xCD}},
        {false, {0xA3, 0x24, 0xAB, 0xCD}, {0xA3, 0x24, 0xAB, 0xCD}},
    };
    for (const auto& c : cases) {
        // The byte order decides how a word lies in memory, not how it travels: both word writes
        // get their own bytes back, and only the peeks below tell them apart.
        ecu.SetBigEndian(c.bigEndian);
        EXPECT_EQ(Reply(ecu, c.request), c.reply);
    }
    EXPECT_EQ(ecu.Peek(0x320), 0x77);
    EXPECT_EQ(ecu.Peek(0x322), 0xAB) << "high byte first";
    EXPECT_EQ(ecu.Peek(0x323), 0xCD);
    EXPECT_EQ(ecu.Peek(0x324), 0xCD) << "low byte first";
    EXPECT_EQ(ecu.Peek(0x325), 0xAB);

    auto log = ecu.Requests();
    ASSERT_EQ(log.size(), 6u);
    // A read of 0x1F00 is logged as an idle poll and not as a read, which matters to faults that
    // are limited to one kind of request.
    EXPECT_EQ(log[0].kind, SimRequest::IdlePoll);
    EXPECT_EQ(log[1].kind, SimRequest::Read);
    EXPECT_EQ(log[3].kind, SimRequest::Write);
    EXPECT_EQ(log[3].baud, 38400u);
}

TEST(EcuSimulator, TakesOneWholeRequestAtATime)
{
    EcuSimulator ecu;
    // No result means that the request is still incomplete: the caller keeps the bytes and tries
    // again when more have come.
    EXPECT_FALSE(ecu.Handle({0xC3}, 9600)) << "half a read frame";
    EXPECT_FALSE(ecu.Handle({0x83, 0x10, 0x00}, 9600)) << "three quarters of a write";
    auto handled = ecu.Handle({0xC3, 0x10, 0xDF, 0x00}, 9600);
    ASSERT_TRUE(handled);
    // Two reads are waiting but just the first is taken. The caller removes the consumed bytes and
    // calls again for the second.
    EXPECT_EQ(handled->consumed, 2u);
    handled = ecu.Handle({0x05, 0xDF}, 9600);
    ASSERT_TRUE(handled);
    // Only the bad byte is used up, so 0xDF can still become the start of the next request.
    EXPECT_EQ(handled->consumed, 1u);
    EXPECT_TRUE(handled->reply.empty()) << "a byte that starts nothing is dropped";
    EXPECT_EQ(ecu.Requests().back().kind, SimRequest::Garbage);
}

TEST(EcuSimulator, InjectsEachFaultForAsManyRequestsAsAsked)
{
    const std::vector<uint8_t> write = {0x83, 0x20, 0x00, 0x77};
    const struct
    {
        Fault fault;
        // Each fault spoils a different part of the normal echo: WrongEcho turns the address byte
        // 0x20 into 0x3F, WrongValue turns the data byte 0x77 into 0x2D, and ShortReply leaves off
        // the last byte.
        std::vector<uint8_t> reply;
    } cases[] = {
        {Fault::ErrorReply, {0xFF, 0xFF, 0xFF, 0xFF}},
        {Fault::WrongEcho, {0x83, 0x20 ^ 0x1F, 0x00, 0x77}},
        {Fault::WrongValue, {0x83, 0x20, 0x00, 0x77 ^ 0x5A}},
        {Fault::ShortReply, {0x83, 0x20, 0x00}},
        {Fault::Silence, {}},
    };
    for (const auto& c : cases) {
        // A new simulator for each case, so that no count left from one fault reaches the next.
        EcuSimulator ecu;
        ecu.InjectFault(c.fault, 2, SimRequest::Write);
        // The poll gets its normal reply and does not use up one of the two faults, which are
        // limited to writes.
        EXPECT_EQ(Reply(ecu, {0xDF, 0x00}).size(), 4u) << "other kinds are left alone";
        EXPECT_EQ(Reply(ecu, write), c.reply);
        EXPECT_EQ(Reply(ecu, write), c.reply);
        EXPECT_EQ(Reply(ecu, write), write) << "only twice";
    }
    EcuSimulator ecu;
    ecu.InjectFault(Fault::Garbage, 1);
    auto garbage = Reply(ecu, write);
    // The content of a garbage reply is not fixed here, just its length and that it differs from
    // the right one.
    EXPECT_EQ(garbage.size(), 4u);
    EXPECT_NE(garbage, write);
    // A count of 0 sets no limit: the fault lasts until it is cleared.
    ecu.InjectFault(Fault::Silence, 0);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(Reply(ecu, write).empty()) << "silent until cleared";
    ecu.ClearFaults();
    EXPECT_EQ(Reply(ecu, write), write);
    ecu.AnswerOnlyAtBaud(115200);
    // A request at another rate is used up without a reply. The rate is a setting of its own, made
    // after the faults were cleared.
    EXPECT_TRUE(Reply(ecu, write, 38400).empty());
    EXPECT_EQ(Reply(ecu, write, 115200), write);
}

TEST(EcuSimulator, KeepsRegionChecksumsAndLocksUntilThePasswordIsWritten)
{
    EcuSimulator ecu;
    ecu.PokeBytes(0x100, {1, 2, 3, 4});
    ecu.PokeBytes(0x1FF, {0x80}); // the last byte is not summed
    // Start, size and checksum address. The sum is formed as soon as the region is added, from
    // bytes already in memory: 1 + 2 + 3 + 4 = 10, without the 0x80 at the region's last address.
    ecu.AddRegion({0x100, 0x100, 0x200});
    EXPECT_EQ(ecu.RegionChecksum(0), 10);
    // Writes 0xFF to 0x0105, which was 0: 10 + 255 = 265, and 265 - 256 = 9.
    Reply(ecu, {0x81, 0x05, 0x00, 0xFF});
    EXPECT_EQ(ecu.RegionChecksum(0), 9) << "renewed by a write over the link, modulo 256";
    EXPECT_EQ(ecu.Peek(0x200), 9);

    // The six addresses take one password character each. They lie below the locked memory at
    // 0x0100, so the password can be written while the lock is closed.
    ecu.SetPassword({0x10, 0x11, 0x12, 0x13, 0x14, 0x15}, {'s', 'e', 'c', 'r', 'e', 't'}, 0x100,
                    0x100);
    EXPECT_TRUE(ecu.Locked());
    EXPECT_TRUE(Reply(ecu, {0xC1, 0x00}).empty()) << "locked memory stays silent";
    EXPECT_EQ(Reply(ecu, {0xC0, 0x20}).size(), 4u) << "the rest answers";
    const std::string password = "secret";
    // One byte write for each character, to 0x0010 through 0x0015 in turn.
    for (int i = 0; i < 6; ++i)
        Reply(ecu, {0x80, static_cast<uint8_t>(0x10 + i), 0, static_cast<uint8_t>(password[i])});
    EXPECT_FALSE(ecu.Locked());
    EXPECT_EQ(Reply(ecu, {0xC1, 0x00}), (std::vector<uint8_t>{0xC1, 0x00, 0x00, 1}));
}

// The erase code goes to the same six addresses as the password, one byte each. When all six
// match, every region is filled with 0xFF and the lock opens, without the password.
TEST(EcuSimulator, EraseCodeErasesEveryRegionAndOpensTheLock)
{
    EcuSimulator ecu;
    ecu.PokeBytes(0x100, {1, 2, 3, 4});
    ecu.PokeBytes(0x400, {5, 6});
    ecu.AddRegion({0x100, 0x10, 0x110});
    ecu.AddRegion({0x400, 0x04, 0x404});
    ecu.SetPassword({0x10, 0x11, 0x12, 0x13, 0x14, 0x15}, {'s', 'e', 'c', 'r', 'e', 't'}, 0x100,
                    0x10);
    // Five bytes of the code and one wrong byte erase nothing.
    for (uint8_t i = 0; i < 6; ++i)
        Reply(ecu, {0x80, uint8_t(0x10 + i), 0, i == 3 ? uint8_t(0x33) : qyr::link::kEraseCode[i]});
    EXPECT_TRUE(ecu.Locked());
    EXPECT_EQ(ecu.Peek(0x100), 1);
    // Correcting the fourth byte alone completes the code. The other five are still in memory, so
    // they need not be sent again and the order of the writes does not matter.
    Reply(ecu, {0x80, 0x13, 0, qyr::link::kEraseCode[3]});
    EXPECT_FALSE(ecu.Locked());
    // 0x10F and 0x403 are the last bytes of their regions. They are left out of the sums but are
    // erased like the rest.
    for (uint16_t address : {0x100, 0x103, 0x10F, 0x400, 0x403})
        EXPECT_EQ(ecu.Peek(address), 0xFF) << address;
    // The byte just below the first region keeps its value, so the erase does not spill over the
    // start.
    EXPECT_EQ(ecu.Peek(0x0FF), 0);
    // A region of 16 bytes sums 15 of them: 15 * 255 = 3825, which is 0xF1 modulo 256.
    EXPECT_EQ(ecu.RegionChecksum(0), uint8_t(15 * 0xFF));
    EXPECT_EQ(ecu.RegionChecksum(1), uint8_t(3 * 0xFF));
    EXPECT_EQ(Reply(ecu, {0xC1, 0x00}), (std::vector<uint8_t>{0xC1, 0x00, 0x00, 0xFF}));
}

TEST(EcuSimulator, IdentifiesAndFaultsOnlyTheAddressesAskedFromTheNthOn)
{
    EcuSimulator ecu;
    ecu.SetIdentity({'Q', 'Y', 'R', 'T', 'E', 'S', 'T', '1', 'V', '1', '.', '0', '0'});
    EXPECT_EQ(Reply(ecu, {0xDF, 0x00}), (std::vector<uint8_t>{0xDF, 0x00, 0x00, 'Q'}));
    // The identity is read from 0x1F00 upward, one character an address. Index 12 is the last of
    // the 13 characters, and index 13 reads as 0.
    EXPECT_EQ(Reply(ecu, {0xDF, 12}), (std::vector<uint8_t>{0xDF, 12, 0x00, '0'}));
    EXPECT_EQ(Reply(ecu, {0xDF, 13}), (std::vector<uint8_t>{0xDF, 13, 0x00, 0x00}));

    // From the third read of 0x200..0x2FF on, two error replies; other addresses and writes
    // pass untouched.
    ecu.InjectFault(Fault::ErrorReply, 2, SimRequest::Read, AddressFilter{0x200, 0x100, 2});
    const std::vector<uint8_t> error(4, 0xFF);
    // The reads of 0x200 and 0x280 use up the two that pass. 0x1FF and 0x300 lie just outside the
    // range and the write is of another kind, so none of them counts. 0x2FF and 0x201 then get the
    // two errors, and 0x202 is answered normally again.
    const struct
    {
        std::vector<uint8_t> request;
        bool faulted;
    } steps[] = {
        {{0xC2, 0x00}, false},       {{0xC1, 0xFF}, false}, {{0xC2, 0x80}, false},
        {{0x82, 0x10, 0, 7}, false}, {{0xC2, 0xFF}, true},  {{0xC3, 0x00}, false},
        {{0xC2, 0x01}, true},        {{0xC2, 0x02}, false},
    };
    for (const auto& step : steps) {
        const auto reply = Reply(ecu, step.request);
        EXPECT_EQ(reply == error, step.faulted)
            << int(step.request[0]) << " " << int(step.request[1]);
    }
}

TEST(EcuSimulator, AnswersBlockReadsFromItsLogTable)
{
    EcuSimulator ecu;
    ecu.SetLogTable(0x2FE, 3); // crosses into page 3
    // A slot is itself a two-byte read command. The middle one, 0xE1 0x20, reads a word and so
    // adds two bytes to the block where the others add one.
    ecu.PokeBytes(0x2FE, {0xC1, 0x30, 0xE1, 0x20, 0xC1, 0x10});
    ecu.PokeBytes(0x110, {0x11});
    ecu.PokeBytes(0x120, {0x12, 0x34});
    ecu.PokeBytes(0x130, {0x56});
    EXPECT_EQ(Reply(ecu, {0x60}), (std::vector<uint8_t>{0x60, 0x56, 0x12, 0x34, 0x11}));
    // 0x62 leaves out the first two entries and answers from the third, at 0x0302. The command
    // byte is repeated as it was sent.
    EXPECT_EQ(Reply(ecu, {0x62}), (std::vector<uint8_t>{0x62, 0x11})) << "slot 0 alone";
}

// A dump is opened by its selector byte, which is answered with the number of blocks. Each 'G'
// then fetches the next block, 'f' repeats the last one and 'Z' ends the dump. Programming runs
// the other way: after a handshake with the block count, the ECU answers each block it is sent
// with 'G' for the next, 'f' for a repeat or 'Z' at the end.
TEST(EcuSimulator, DumpsBlocksWithSumsAndTakesProgrammedBlocks)
{
    EcuSimulator ecu;
    // 300 bytes need two blocks of 256, the second only partly filled.
    std::vector<uint8_t> data(300, 0x01);
    ecu.SetDumpData(0x4F, data);
    EXPECT_EQ(Reply(ecu, {0x4F}), (std::vector<uint8_t>{0, 0, 0, 2}));
    auto first = Reply(ecu, {'G'});
    // 256 data bytes and one sum byte.
    ASSERT_EQ(first.size(), 257u);
    EXPECT_EQ(first[256], 0x00) << "256 ones sum to 0 in 8 bits";
    EXPECT_EQ(Reply(ecu, {'f'}), first) << "the last block again";
    auto second = Reply(ecu, {'G'});
    // Byte 43 of the second block is data byte 256 + 43 = 299, the last one.
    EXPECT_EQ(second[43], 0x01);
    EXPECT_EQ(second[44], 0xFF) << "filled up with erased bytes";
    ecu.InjectFault(Fault::BadSum, 1);
    // A 'G' after the last block still gets a reply, a block of 0xFF only: 256 * 255 is 0 modulo
    // 256, so the changed sum byte is 1.
    EXPECT_EQ(Reply(ecu, {'G'}).back(), 1) << "an erased block sums to 0; the fault adds 1";
    EXPECT_EQ(Reply(ecu, {'Z'}), std::vector<uint8_t>{'Z'});
    EXPECT_EQ(Reply(ecu, {0xDF, 0x00}).size(), 4u) << "back to normal requests";

    // Blocks of 4 bytes keep the programming part short enough to write out by hand. The size does
    // not include the sum byte that follows the data.
    ecu.SetIspBlockSize(4);
    EXPECT_EQ(Reply(ecu, {0x52, 0, 0, 2}), (std::vector<uint8_t>{0x52, 0, 0, 2}));
    EXPECT_EQ(Reply(ecu, {'G'}), std::vector<uint8_t>{'G'});
    // 1 + 2 + 3 + 4 is 10, not 11. The block is refused and not stored, and the ECU waits for the
    // same block again.
    EXPECT_EQ(Reply(ecu, {1, 2, 3, 4, 11}), std::vector<uint8_t>{'f'}) << "bad sum";
    EXPECT_EQ(Reply(ecu, {1, 2, 3, 4, 10}), std::vector<uint8_t>{'G'});
    EXPECT_FALSE(ecu.IspFinished());
    // The second of the two announced blocks, with the sum 26, completes the run, so the answer is
    // 'Z' instead of 'G'.
    EXPECT_EQ(Reply(ecu, {5, 6, 7, 8, 26}), std::vector<uint8_t>{'Z'});
    EXPECT_TRUE(ecu.IspFinished());
    // The refused block left nothing behind: its bytes appear once.
    EXPECT_EQ(ecu.IspImage(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// A request lost on the line: the second dump 'G' is never heard, so it is not answered and
// does not move the dump on; the 'f' and the 'G' after it are heard as usual.
TEST(EcuSimulator, LosesTheNthRequestOfAKindBeforeHearingIt)
{
    EcuSimulator ecu;
    // Each of the three blocks is filled with its own number, so the first byte of a reply tells
    // which block was sent.
    std::vector<uint8_t> data(3 * 256);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i >> 8);
    ecu.SetDumpData(0x43, data);
    // The filter lets one matching request pass and counts only those that start with 'G'. The 'f'
    // is a dump step too, but does not move the count on.
    ecu.InjectFault(Fault::LostRequest, 1, SimRequest::DumpStep, {0, 0, 1, 'G'});
    EXPECT_EQ(Reply(ecu, {0x43}), (std::vector<uint8_t>{0, 0, 0, 3}));
    EXPECT_EQ(Reply(ecu, {'G'})[0], 0);
    EXPECT_EQ(Reply(ecu, {'f'})[0], 0) << "an 'f' is not counted";
    EXPECT_TRUE(Reply(ecu, {'G'}).empty()) << "the second 'G' is lost";
    EXPECT_EQ(Reply(ecu, {'f'})[0], 0) << "the ECU did not move on";
    EXPECT_EQ(Reply(ecu, {'G'})[0], 1);
    EXPECT_EQ(Reply(ecu, {'G'})[0], 2) << "once only";
}

// Faults of the first download: the second 'G' after each selection is lost, also when the ECU
// is selected again after the abort that ends a pass, in every pass or in the first alone; once a
// request other than a selection follows the end of the dump (the download is over), the next
// download meets no loss.
TEST(EcuSimulator, LosesTheNthGoOfThePassesOfTheFirstDownloadOnly)
{
    std::vector<uint8_t> data(3 * 256);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i >> 8);
    // 0 means that every pass of the download loses its 'G'; 1 limits the loss to the first pass.
    for (const int passes : {0, 1}) {
        SCOPED_TRACE(passes == 0 ? "every pass" : "the first pass");
        EcuSimulator ecu;
        ecu.SetDumpData(0x43, data);
        // The first argument picks which 'G' after a selection is lost, and the count starts again
        // with each selection.
        ecu.LoseDumpGoInFirstDownload(2, passes);
        for (const int pass : {1, 2, 3}) {
            SCOPED_TRACE(pass);
            const bool lost = passes == 0 || pass <= passes;
            EXPECT_EQ(Reply(ecu, {0x43}), (std::vector<uint8_t>{0, 0, 0, 3}));
            EXPECT_EQ(Reply(ecu, {'G'})[0], 0);
            EXPECT_EQ(Reply(ecu, {'G'}).empty(), lost) << "the pass's second 'G'";
            if (lost) {
                // The lost 'G' did not move the dump, so one more is needed to get block 1. After
                // this both branches stand at the same place and go on with block 2.
                EXPECT_EQ(Reply(ecu, {'G'})[0], 1);
            }
            EXPECT_EQ(Reply(ecu, {'G'})[0], 2);
            // The abort ends the pass but not the download: selecting the same dump again next is
            // still counted as part of it.
            EXPECT_EQ(Reply(ecu, {'Z'}), (std::vector<uint8_t>{'Z'}));
        }
        // This request is what ends the first download. Without it the selection below would count
        // as one more pass.
        EXPECT_FALSE(Reply(ecu, {0xDF, 0x00}).empty()) << "an idle poll: the download is over";
        EXPECT_EQ(Reply(ecu, {0x43}), (std::vector<uint8_t>{0, 0, 0, 3}));
        for (uint8_t block = 0; block < 3; ++block)
            EXPECT_EQ(Reply(ecu, {'G'})[0], block) << "the next download loses nothing";
    }
}

TEST(EcuSimRunner, AnswersOnAPseudoTerminalPacedToTheLineRate)
{
    EcuSimRunner sim;
    // The port path used below comes from the started runner, so a failed start must end the test
    // here.
    ASSERT_TRUE(sim.Start()) << sim.Error();
    sim.SetPacing(true);
    sim.Ecu().PokeBytes(0x110, {0x42});
    auto port = qyr::os::OpenSerialPort(sim.PortPath());
    ASSERT_TRUE(port);
    ASSERT_TRUE(port->SetSettings({9600, 8, qyr::os::Parity::None, qyr::os::StopBits::One}));

    const uint8_t request[2] = {0xC1, 0x10};
    uint8_t reply[4] = {};
    auto started = std::chrono::steady_clock::now();
    // The clock starts before the request is written, so the measured time covers both directions:
    // two bytes out and four back.
    ASSERT_EQ(port->Write(request, 2, 1s).status, qyr::os::IoStatus::Done);
    ASSERT_EQ(port->Read(reply, 4, 5s).status, qyr::os::IoStatus::Done);
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(reply[3], 0x42);
    // Six bytes of at least ten bits at 9600 baud cannot cross the line in less than 6.25 ms.
    EXPECT_GE(took, 6ms);

    // An ECU fixed at another rate stays silent at this one.
    sim.Ecu().AnswerOnlyAtBaud(115200);
    // The earlier reply has been read completely, so anything that arrived now could only be an
    // answer to this request.
    ASSERT_EQ(port->Write(request, 2, 1s).status, qyr::os::IoStatus::Done);
    EXPECT_EQ(port->Read(reply, 4, 100ms).status, qyr::os::IoStatus::TimedOut);
    // The port alone is changed, not the simulator: the runner picks up the new rate from the
    // line, and the ECU answers because it now matches.
    ASSERT_TRUE(port->SetSettings({115200, 8, qyr::os::Parity::None, qyr::os::StopBits::One}));
    ASSERT_EQ(port->Write(request, 2, 1s).status, qyr::os::IoStatus::Done);
    EXPECT_EQ(port->Read(reply, 4, 5s).status, qyr::os::IoStatus::Done);
    port.reset();
    sim.Stop();
}

// Requests are framed by time as a real unit frames them: part of one that silence follows is
// dropped. Abort bytes sent again after the ECU left its dump (a 'Z' is the first byte of a
// programming handshake there) never join a request that comes later.
TEST(EcuSimRunner, DropsPartOfARequestThatSilenceFollows)
{
    EcuSimRunner sim;
    ASSERT_TRUE(sim.Start()) << sim.Error();
    sim.Ecu().PokeBytes(0x110, {0x42});
    auto port = qyr::os::OpenSerialPort(sim.PortPath());
    ASSERT_TRUE(port);
    ASSERT_TRUE(port->SetSettings({115200, 8, qyr::os::Parity::None, qyr::os::StopBits::One}));
    const uint8_t stray[1] = {'Z'};
    const uint8_t request[2] = {0xC1, 0x10};
    uint8_t reply[4] = {};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(port->Write(stray, 1, 1s).status, qyr::os::IoStatus::Done);
        // The gap on the line between them is what is tested; a busy machine only widens it.
        std::this_thread::sleep_for(300ms);
    }
    ASSERT_EQ(port->Write(request, 2, 1s).status, qyr::os::IoStatus::Done);
    // The wait is long to allow for a slow machine; the read returns as soon as the four bytes are
    // there.
    ASSERT_EQ(port->Read(reply, 4, 10s).status, qyr::os::IoStatus::Done);
    EXPECT_EQ(reply[3], 0x42);
    // Stray bytes that were kept could join the bytes after them into a handshake, which would
    // show in this log even if the last read had been answered.
    for (const auto& logged : sim.Ecu().Requests())
        EXPECT_NE(logged.kind, SimRequest::IspHandshake);
    port.reset();
    sim.Stop();
}

// The time is that of one start bit, the data bits, a parity bit unless parity is None, and the
// stop bits. With 7 data bits, even parity and one stop bit that is 1 + 7 + 1 + 1 = 10.
TEST(EcuSimRunner, AByteTakesItsStartDataParityAndStopBits)
{
    using qyr::os::Parity;
    using qyr::os::StopBits;
    const struct
    {
        qyr::os::SerialSettings line;
        // Not an integer, because one and a half stop bits make 11.5.
        double bits;
    } cases[] = {
        {{9600, 8, Parity::None, StopBits::One}, 10},
        {{9600, 8, Parity::Even, StopBits::One}, 11},
        {{38400, 8, Parity::Odd, StopBits::One}, 11},
        {{38400, 7, Parity::Even, StopBits::One}, 10},
        {{19200, 8, Parity::Mark, StopBits::Two}, 12},
        {{19200, 8, Parity::None, StopBits::Two}, 11},
        {{4800, 8, Parity::Space, StopBits::OneAndHalf}, 11.5},
    };
    for (const auto& c : cases) {
        const double ns = double(
            std::chrono::duration_cast<std::chrono::nanoseconds>(qyr::ecusim::LineByteTime(c.line))
                .count());
        // Ten bits at 9600 baud last 1041666.67 ns. The tolerance of 1 ns takes up the fraction
        // lost in whole nanoseconds.
        EXPECT_NEAR(ns, c.bits * 1e9 / c.line.baud, 1.0) << c.line.baud << " " << c.bits;
    }
    // A rate of 0 gives no waiting time at all, where the formula would divide by zero.
    EXPECT_EQ(qyr::ecusim::LineByteTime({0, 8, Parity::Even, StopBits::One}),
              std::chrono::steady_clock::duration::zero());
}

// The link sets parity, which a pseudo-terminal drops: the runner still counts the parity bit,
// so a block downloads no faster than a real line carries it (257 bytes and the request of 11
// bits at 9600 baud: 295.6 ms; 268.8 ms at 10 bits).
TEST(EcuSimRunner, PacingCountsTheLinksParityBit)
{
    EcuSimRunner sim;
    ASSERT_TRUE(sim.Start()) << sim.Error();
    sim.SetPacing(true);
    sim.Ecu().SetDumpData(0x4F, std::vector<uint8_t>(300, 0x01));
    auto port = qyr::os::OpenSerialPort(sim.PortPath());
    ASSERT_TRUE(port);
    ASSERT_TRUE(port->SetSettings({9600, 8, qyr::os::Parity::Even, qyr::os::StopBits::One}));
    // Selecting the dump and reading its four-byte answer come before the clock is started, so the
    // measurement covers just the one block and its 'G'.
    const uint8_t start = 0x4F;
    uint8_t size[4] = {};
    ASSERT_EQ(port->Write(&start, 1, 1s).status, qyr::os::IoStatus::Done);
    ASSERT_EQ(port->Read(size, 4, 5s).status, qyr::os::IoStatus::Done);
    const uint8_t next = 'G';
    std::vector<uint8_t> block(257);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(port->Write(&next, 1, 1s).status, qyr::os::IoStatus::Done);
    ASSERT_EQ(port->Read(block.data(), block.size(), 5s).status, qyr::os::IoStatus::Done);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(block[0], 0x01);
    // The limit lies between the two computed times: counting 10 bits a byte could pass only
    // through extra delay, while 11 bits leave about 5 ms to spare.
    EXPECT_GE(took, 290ms);
    port.reset();
    sim.Stop();
}

TEST(EcuSimulator, ProgramControlReadsBusyForItsPollsAndThenAcknowledges)
{
    const struct
    {
        // How many reads of the control byte still return the code before it reads 0. With 0 the
        // first read after the write already finds it idle.
        int busyPolls;
        uint8_t code, ack;
    } cases[] = {{0, 128, 1}, {2, 128, 0}, {3, 64, 1}};
    for (const auto& c : cases) {
        EcuSimulator ecu;
        ecu.SetProgramControl(0x0140, 0x0141, c.busyPolls, c.ack);
        // An old value in the acknowledge byte, different from both expected ones, shows that
        // finishing writes it even when the answer is 0.
        ecu.Poke(0x0141, 0x55);
        EXPECT_EQ(Reply(ecu, {0xC1, 0x40}), (std::vector<uint8_t>{0xC1, 0x40, 0, 0}))
            << "idle before any code";
        // Writes the code to the control byte at 0x0140, which starts the busy period.
        Reply(ecu, {0x81, 0x40, 0x00, c.code});
        for (int i = 0; i < c.busyPolls; ++i)
            EXPECT_EQ(Reply(ecu, {0xC1, 0x40})[3], c.code) << "poll " << i;
        EXPECT_EQ(Reply(ecu, {0xC1, 0x40})[3], 0) << c.busyPolls;
        EXPECT_EQ(Reply(ecu, {0xC1, 0x41})[3], c.ack) << c.busyPolls;
        EXPECT_EQ(Reply(ecu, {0xC1, 0x40})[3], 0) << "stays idle";
    }
    // Another value written to the control byte starts nothing.
    EcuSimulator ecu;
    // Two busy polls are set, yet 7 is read both times and the acknowledge stays 0: the value is
    // held as plain memory.
    ecu.SetProgramControl(0x0140, 0x0141, 2, 1);
    Reply(ecu, {0x81, 0x40, 0x00, 0x07});
    EXPECT_EQ(Reply(ecu, {0xC1, 0x40})[3], 7);
    EXPECT_EQ(Reply(ecu, {0xC1, 0x40})[3], 7);
    EXPECT_EQ(Reply(ecu, {0xC1, 0x41})[3], 0);
}

TEST(EcuSimulator, TakesTheNewIdentityOnlyWhenAProgrammingRunFinishes)
{
    EcuSimulator ecu;
    ecu.SetIspBlockSize(4);
    ecu.SetIdentity({'O', 'L', 'D'});
    ecu.SetIdentityAfterProgramming({'N', 'E', 'W'});
    // Reads 0x1F01 to 0x1F03, so it starts at the identity's second character: "OLD" gives 'L',
    // 'D' and then the 0 after its end. 0xFF stands for a reply of the wrong length.
    const auto identity = [&] {
        std::vector<uint8_t> bytes;
        for (uint8_t n = 1; n <= 3; ++n) {
            const auto reply = Reply(ecu, {0xDF, n});
            bytes.push_back(reply.size() == 4 ? reply[3] : 0xFF);
        }
        return bytes;
    };
    // A run the ECU stops keeps the old firmware's identification.
    ecu.SetIspAnswer(0, 'X');
    Reply(ecu, {0x52, 0, 0, 2});
    Reply(ecu, {'G'});
    // The block's sum is right, so the 'X' comes from the answer set for block 0. The run ends
    // there, after one of the two blocks.
    EXPECT_EQ(Reply(ecu, {1, 2, 3, 4, 10}), std::vector<uint8_t>{'X'});
    EXPECT_EQ(identity(), (std::vector<uint8_t>{'L', 'D', 0}));

    // A new handshake starts again from the first block. The forced 'X' does not come back, and
    // this run reaches its end.
    Reply(ecu, {0x52, 0, 0, 2});
    Reply(ecu, {'G'});
    Reply(ecu, {1, 2, 3, 4, 10});
    EXPECT_EQ(Reply(ecu, {5, 6, 7, 8, 26}), std::vector<uint8_t>{'Z'});
    // The new identity is in place right after the last block is accepted, with no restart or
    // further request.
    EXPECT_EQ(identity(), (std::vector<uint8_t>{'E', 'W', 0}));
}

// The exit at the end of a dump of the ECU's own log clears the log, as a unit's does; the
// abort, or an exit from another dump, leaves it.
TEST(EcuSimulator, AnExitFromADumpOfItsOwnLogClearsTheLog)
{
    EcuSimulator ecu;
    // The clear callback counts into this variable by reference, so the simulator must not outlive
    // it.
    int clears = 0;
    // The log is supplied by a function, and the dump with selector 0x43 serves it. The other dump
    // has the same length, so both announce two blocks and differ only in their source.
    ecu.SetInternalLog([] { return std::vector<uint8_t>(300, 0x01); });
    ecu.SetInternalLogClear([&] { ++clears; });
    ecu.SetDumpData(0x4F, std::vector<uint8_t>(300, 0x02));
    const struct
    {
        uint8_t selector;
        uint8_t end;
        int clears;
    } cases[] = {{0x43, 'Z', 0}, {0x4F, 'X', 0}, {0x43, 'X', 1}};
    for (const auto& c : cases) {
        // The same simulator serves all cases, so the count starts again for each.
        clears = 0;
        EXPECT_EQ(Reply(ecu, {c.selector}), (std::vector<uint8_t>{0, 0, 0, 2}));
        // One of the two blocks is fetched before the end byte: the exit clears the log even when
        // the dump was not read to its end.
        EXPECT_EQ(Reply(ecu, {'G'}).size(), 257u);
        EXPECT_EQ(Reply(ecu, {c.end}), std::vector<uint8_t>{c.end});
        EXPECT_EQ(clears, c.clears) << c.end << " from dump " << int(c.selector);
    }
}

// A slow ECU: every answer comes the answer delay after the line's pace would bring it.
TEST(EcuSimRunner, AnswersEveryRequestTheAnswerDelayLate)
{
    EcuSimRunner sim;
    ASSERT_TRUE(sim.Start()) << sim.Error();
    sim.SetPacing(true);
    // Far longer than the line time: six bytes of 10 bits at 115200 baud take about 0.5 ms, so
    // pacing alone could not reach the limit below.
    sim.SetAnswerDelay(150ms);
    sim.Ecu().PokeBytes(0x110, {0x42});
    auto port = qyr::os::OpenSerialPort(sim.PortPath());
    ASSERT_TRUE(port);
    ASSERT_TRUE(port->SetSettings({115200, 8, qyr::os::Parity::None, qyr::os::StopBits::One}));
    const uint8_t request[2] = {0xC1, 0x10};
    // Two rounds, to show that the delay applies again to the next request and not just to the
    // first.
    for (int i = 0; i < 2; ++i) {
        uint8_t reply[4] = {};
        const auto started = std::chrono::steady_clock::now();
        ASSERT_EQ(port->Write(request, 2, 1s).status, qyr::os::IoStatus::Done);
        ASSERT_EQ(port->Read(reply, 4, 5s).status, qyr::os::IoStatus::Done);
        // (A busy machine only makes it later.)
        EXPECT_GE(std::chrono::steady_clock::now() - started, 150ms);
        EXPECT_EQ(reply[3], 0x42);
    }
    port.reset();
    sim.Stop();
}
