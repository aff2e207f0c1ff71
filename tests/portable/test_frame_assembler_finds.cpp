// Lines the fuzz target made that once put a wrong clock on air: each must never do so again.
#include <doctest/doctest.h>

#include <string>

#include "support/assembler_run.h"

using namespace assembler_run;

namespace {

// The clock standing at 00:00.0, shot clock 24.
const std::string kStandingFrame("\x21\x00\x00\x00\x00\x18", 6);

}  // namespace

// Timing alone misleads here. With the first cut frame at 0 ms, its pieces come at 0 and 14 ms and
// the next head at 22 ms, so the 8 ms pause falls between two frames and the 14 ms one inside a
// frame. Splitting at the longer pause joins 00 00 00 18 with 21 00. That is six bytes, the right
// length, and in the layout of frame() in test_frame_assembler.cpp it reads as 0:24.3 on the game
// clock instead of 0:00.0.
TEST_CASE("an adapter that cuts every frame at one place, its cut longer than the frame gap") {
    // 6-byte frames every 22 ms (the clock stopped, so every frame is the same), each handed
    // over as 2 bytes and, 14 ms later, the other 4: the next frame's head then comes 8 ms after
    // a tail, so a tail and the next head look like one frame standing apart, and like each
    // other. They must not go on air as one.
    for (const int whole : {0, 2, 3, 10}) {
        // Four frames must continue each other before one goes on air. So 0, 2 and 3 start the
        // cutting while the assembler is still learning, 3 being one frame short, and 10 starts it
        // well after that point.
        CAPTURE(whole);  // frames read whole first
        Run run;
        // These reads teach the length and the phase before the cutting begins. With whole at 0
        // the loop adds nothing, and the first thing the assembler sees is a 2-byte piece.
        for (int i = 0; i < whole; ++i) {
            run.sent.push_back(kStandingFrame);
            run.arrivals.push_back({kStandingFrame, i * 22.0});
        }
        // Counting on from whole keeps the 22 ms rhythm unbroken across the change. With whole at
        // 3 the last uncut frame is read at 44 ms and the first cut one at 66 and 80 ms, so no
        // pause gives the change away.
        for (int i = whole; i < whole + 40; ++i) {
            const std::string f = kStandingFrame;
            run.sent.push_back(f);
            // The head piece carries only the status and interval bytes, 21 00. They are the two
            // bytes that tell a true frame start from the joined piece, which starts with 00 00.
            run.arrivals.push_back({f.substr(0, 2), i * 22.0});
            // The 14 ms must stay above half the 22 ms period. At 10 ms the next head would follow
            // 12 ms later, the pause between frames would again be the longer one, and the case
            // would no longer show the confusion.
            run.arrivals.push_back({f.substr(2), i * 22.0 + 14});
        }
        feed(run);
        // An empty string is the passing answer. The test puts no demand on how many frames get on
        // air, unlike the clean console cases, because the line gives little to tell the two
        // phases apart.
        CHECK(sent_in_order(run) == "");
    }
}

// The change comes with the sixth frame, after five of the old length. Four reads are exactly six
// bytes long: two are old frames read whole (3.65 and 25.82 ms), one is the tail of a long frame
// (168.83 ms) and one is the first six bytes of another (181.67 ms). Length and a pause on either
// side therefore prove nothing; the place of the head has to be weighed too.
TEST_CASE("a lengthened frame whose tail, cut off by the adapter, has the old length") {
    // 6-byte frames, then 9-byte ones that the adapter cuts anywhere: a tail of 6 bytes then
    // stands apart like a frame of the old length, but it is no frame's place. (A line the fuzz
    // target made.)
    Run run;
    // The explicit length is needed in each literal because the frames contain zero bytes: without
    // it std::string would stop at the first one and keep only 21. The clock goes from 10:00.0 to
    // 9:59.9 as the length changes. Byte 4 holds both tenths, shot times ten plus game, so 63 is
    // 99 and means .9 and .9, and 58 is 88 and means .8 and .8. In the last frame 08 18 is a shot
    // clock back at 24.0 with the game clock still at .8.
    run.sent = {
        std::string("\x21\x00\x0A\x00\x00\x18", 6),
        std::string("\x21\x00\x0A\x00\x00\x18", 6),
        std::string("\x21\x00\x0A\x00\x00\x18", 6),
        std::string("\x21\x00\x0A\x00\x00\x18", 6),
        std::string("\x21\x00\x0A\x00\x00\x18", 6),
        std::string("\x21\x00\x09\x3B\x63\x17\xEC\x79\x42", 9),
        std::string("\x21\x00\x09\x3B\x63\x17\x7F\x7F\x7F", 9),
        std::string("\x21\x00\x09\x3B\x63\x17\x7B\x5C\x52", 9),
        std::string("\x21\x00\x09\x3B\x63\x17\x65\x65\x65", 9),
        std::string("\x21\x00\x09\x3B\x63\x17\x65\x65\x65", 9),
        std::string("\x21\x00\x09\x3B\x58\x17\xCC\xEC\x79", 9),
        std::string("\x21\x00\x09\x3B\x58\x17\x7F\x7F\x7F", 9),
        std::string("\x21\x00\x09\x3B\x58\x17\x7F\x7F\x7F", 9),
        std::string("\x21\x00\x09\x3B\x08\x18\x00\x00\x00", 9),
    };
    // Each entry is one read and its moment in milliseconds, in rising order. Joined together the
    // reads give exactly the bytes of sent, so nothing is lost or added and only the cuts can
    // mislead. The trap is at 157.22 ms: the head 21 00 09 comes alone, its six-byte tail follows
    // 11.61 ms later, and the next read comes 12.84 ms after that. The tail thus has a pause of
    // nearly equal length on both sides.
    run.arrivals = {
        {std::string("\x21\x00\x0A\x00\x00\x18", 6), 3.65},
        {std::string("\x21\x00\x0A\x00\x00\x18", 6), 25.82},
        {std::string("\x21\x00", 2), 45.97},
        {std::string("\x0A\x00\x00\x18", 4), 55.51},
        {std::string("\x21\x00\x0A\x00\x00", 5), 69.59},
        {std::string("\x18", 1), 76.57},
        {std::string("\x21\x00\x0A\x00\x00", 5), 91.86},
        {std::string("\x18", 1), 98.72},
        {std::string("\x21\x00\x09\x3B\x63\x17\xEC\x79\x42", 9), 116.32},
        {std::string("\x21\x00\x09\x3B\x63", 5), 136.10},
        {std::string("\x17\x7F\x7F\x7F", 4), 142.97},
        {std::string("\x21\x00\x09", 3), 157.22},
        {std::string("\x3B\x63\x17\x7B\x5C\x52", 6), 168.83},
        {std::string("\x21\x00\x09\x3B\x63\x17", 6), 181.67},
        {std::string("\x65\x65\x65", 3), 195.63},
        {std::string("\x21\x00\x09\x3B\x63", 5), 203.22},
        {std::string("\x17\x65\x65\x65", 4), 210.09},
        {std::string("\x21\x00\x09\x3B\x58\x17\xCC\xEC\x79", 9), 227.70},
        {std::string("\x21\x00\x09\x3B\x58\x17\x7F\x7F", 8), 248.71},
        {std::string("\x7F", 1), 256.35},
        {std::string("\x21\x00\x09\x3B\x58\x17\x7F\x7F", 8), 270.84},
        {std::string("\x7F", 1), 278.48},
        {std::string("\x21", 1), 289.12},
        {std::string("\x00\x09\x3B\x08\x18\x00\x00\x00", 8), 293.29},
    };
    feed(run);
    // The long frames stand in sent with all nine bytes. A six-byte piece of one matches none of
    // them, even when the piece starts at the head and its clock is right, as with the read at
    // 181.67 ms.
    CHECK(sent_in_order(run) == "");
}

// Six bytes turn up in two ways. Early reads hold the first six bytes of a frame, with a true head
// and clock, and the last two come later (3.48 and 10.35 ms). From 156.77 ms on the cut is mostly
// 2 + 6, and the six bytes are the end of a frame. Twelve such tails arrive against two frames
// read whole, so counting which length is seen most often would choose wrongly.
TEST_CASE("a frame cut at one place every time, its tail as long as a shortened frame") {
    // 8-byte frames 22 ms apart, each handed over as 2 bytes and 6: the tails outnumber whole
    // frames and one frame comes 6 bytes long, but 6 is no frame length here. (A line the fuzz
    // target made.)
    Run run;
    // The clock shows tenths but a frame comes every 22 ms, so four or five frames in a row carry
    // the same clock: 4D, which is .7 and .7, stands in five of them. Repeated clock bytes are
    // normal here and no sign of a standing clock. The reads end with the 24th frame; the last
    // seven entries have no bytes in arrivals.
    run.sent = {
        std::string("\x21\x00\x0A\x00\x00\x18\x24\xD9", 8),
        std::string("\x21\x00\x0A\x00\x00\x18\x7C\x7C", 8),
        std::string("\x21\x00\x0A\x00\x00\x18\x3D\x7B", 8),
        std::string("\x21\x00\x0A\x00\x00\x18\x7C\x7C", 8),
        std::string("\x21\x00\x0A\x00\x00\x18\x7C\x7C", 8),
        std::string("\x21\x00\x09\x3B\x63\x17\xEC\x79", 8),
        std::string("\x21\x00\x09\x3B\x63\x17\x7F\x7F", 8),
        std::string("\x21\x00\x09\x3B\x63\x17\x7F\x7F", 8),
        std::string("\x21\x00\x09\x3B\x63\x17\x7F\x7F", 8),
        std::string("\x21\x00\x09\x3B\x63\x17\x7F\x7F", 8),
        std::string("\x21\x00\x09\x3B\x58\x17\x7F\x7F", 8),
        std::string("\x21\x00\x09\x3B\x58\x17\x7F\x7F", 8),
        std::string("\x21\x00\x09\x3B\x58\x17\x7F\x7F", 8),
        std::string("\x21\x00\x09\x3B\x58\x17\x7C\xEC", 8),
        std::string("\x21\x00\x09\x3B\x4D\x17\x7C\x7C", 8),
        std::string("\x21\x00\x09\x3B\x4D\x17\x7F\x7F", 8),
        std::string("\x21\x00\x09\x3B\x4D\x17\x7F\x7F", 8),
        std::string("\x21\x00\x09\x3B\x4D\x17\x7C\x3D", 8),
        std::string("\x21\x00\x09\x3B\x4D\x17\x7C\x7F", 8),
        std::string("\x21\x00\x09\x3B\x42\x17\x7F\x7F", 8),
        std::string("\x21\x00\x09\x3B\x42\x17\x7C\x7C", 8),
        std::string("\x21\x00\x09\x3B\x42\x17\x7F\x7F", 8),
        std::string("\x21\x00\x09\x3B\x42\x17\x7F\x7F", 8),
        std::string("\x21\x00\x09\x3B\x37\x17\x7F\x7F", 8),
        std::string("\x21\x00\x09\x3B\x37\x17\x7F\x7F", 8),
        std::string("\x21\x00\x09\x3B\x37\x17\x7C\x7C", 8),
        std::string("\x21\x00\x09\x3B\x37\x17\x7C\x3D", 8),
        std::string("\x21\x00\x09\x3B\x37\x17\x7F\x7F", 8),
        std::string("\x21\x00\x09\x3B\x2C\x17\x7F\x7F", 8),
        std::string("\x21\x00\x09\x3B\x2C\x17\xF2\x21", 8),
        std::string("\x21\x00\x09\x3B\x04\x18\x00\x00", 8),
    };
    // From 156.77 to 275.06 ms six frames in a row are cut 2 + 6. The tail comes 3.5 to 7.6 ms
    // after its head, while the next head is more than 14 ms away, so here the pauses do show
    // which pieces belong together. Taken as a frame, the tail 09 3B 63 17 7F 7F would have 09 as
    // its status and 63, or 99, as its minutes.
    run.arrivals = {
        {std::string("\x21\x00\x0A\x00\x00\x18", 6), 3.48},
        {std::string("\x24\xD9", 2), 10.35},
        {std::string("\x21\x00\x0A\x00\x00\x18", 6), 25.82},
        {std::string("\x7C\x7C", 2), 32.69},
        {std::string("\x21\x00\x0A\x00\x00\x18", 6), 47.96},
        {std::string("\x3D\x7B", 2), 55.72},
        {std::string("\x21\x00\x0A\x00\x00\x18\x7C\x7C", 8), 71.31},
        {std::string("\x21\x00\x0A\x00\x00\x18", 6), 92.53},
        {std::string("\x7C\x7C", 2), 99.40},
        {std::string("\x21\x00\x09\x3B\x63\x17\xEC\x79", 8), 116.37},
        {std::string("\x21", 1), 134.15},
        {std::string("\x00\x09\x3B\x63\x17\x7F\x7F", 7), 137.80},
        {std::string("\x21\x00", 2), 156.77},
        {std::string("\x09\x3B\x63\x17\x7F\x7F", 6), 164.41},
        {std::string("\x21\x00", 2), 178.90},
        {std::string("\x09\x3B\x63\x17\x7F\x7F", 6), 186.54},
        {std::string("\x21\x00", 2), 201.03},
        {std::string("\x09\x3B\x63\x17\x7F\x7F", 6), 204.57},
        {std::string("\x21\x00", 2), 223.16},
        {std::string("\x09\x3B\x58\x17\x7F\x7F", 6), 230.80},
        {std::string("\x21\x00", 2), 245.29},
        {std::string("\x09\x3B\x58\x17\x7F\x7F", 6), 252.93},
        {std::string("\x21\x00", 2), 267.42},
        {std::string("\x09\x3B\x58\x17\x7F\x7F", 6), 275.06},
        {std::string("\x21\x00\x09\x3B\x58\x17", 6), 291.77},
        {std::string("\x7C\xEC", 2), 298.63},
        {std::string("\x21\x00", 2), 311.95},
        {std::string("\x09\x3B\x4D\x17\x7C\x7C", 6), 319.59},
        {std::string("\x21\x00", 2), 333.95},
        {std::string("\x09\x3B\x4D\x17\x7F\x7F", 6), 341.59},
        {std::string("\x21\x00", 2), 356.08},
        {std::string("\x09\x3B\x4D\x17\x7F\x7F", 6), 363.72},
        {std::string("\x21", 1), 377.53},
        {std::string("\x00\x09\x3B\x4D\x17\x7C\x3D", 7), 387.07},
        {std::string("\x21\x00", 2), 400.24},
        {std::string("\x09\x3B\x4D\x17\x7C\x7F", 6), 407.88},
        {std::string("\x21\x00\x09\x3B\x42\x17", 6), 424.45},
        {std::string("\x7F\x7F", 2), 433.99},
        {std::string("\x21\x00\x09\x3B\x42\x17", 6), 446.85},
        {std::string("\x7C\x7C", 2), 453.71},
        {std::string("\x21\x00", 2), 466.77},
        {std::string("\x09\x3B\x42\x17\x7F\x7F", 6), 474.40},
        {std::string("\x21\x00", 2), 488.90},
        {std::string("\x09\x3B\x42\x17\x7F\x7F", 6), 496.53},
        {std::string("\x21\x00\x09\x3B\x37\x17", 6), 513.11},
        {std::string("\x7F\x7F", 2), 516.85},
    };
    feed(run);
    // Both six-byte pieces fail this check if they go on air as frames, the one with the true head
    // as well, since each entry in sent is eight bytes long.
    CHECK(sent_in_order(run) == "");
}

// Only three short frames come before the change, and the first long one still shows 10:00.0. Its
// first six bytes repeat the old frame exactly, so counting by six seems to go on working for one
// more frame. After that the count slips: EC 7F FA is left over and joins the next head as EC 7F
// FA 21 00 0A. A six-byte count meets a true head only at every second long frame, as 18 is the
// first multiple of both lengths.
TEST_CASE("a lengthened frame the adapter cuts too often to agree on its new length") {
    // 6-byte frames become 9-byte ones, cut at changing places: the old length no longer
    // holds, and its pieces must not pass for frames until the new length is learned. (A line
    // the fuzz target made.)
    Run run;
    // From the fifth long frame on the clock stands at 9:59.9 with the shot clock at 24.0 (09 18),
    // so the first six bytes stay the same to the end. Only the three tail bytes vary, and often
    // they repeat as well. Pieces cut at the same place therefore agree with each other from frame
    // to frame, right or wrong.
    run.sent = {
        std::string("\x21\x00\x0A\x00\x00\x18", 6),
        std::string("\x21\x00\x0A\x00\x00\x18", 6),
        std::string("\x21\x00\x0A\x00\x00\x18", 6),
        std::string("\x21\x00\x0A\x00\x00\x18\xEC\x7F\xFA", 9),
        std::string("\x21\x00\x0A\x00\x00\x18\x7C\x7C\x7C", 9),
        std::string("\x21\x00\x09\x3B\x63\x17\x7C\x7C\x3D", 9),
        std::string("\x21\x00\x09\x3B\x63\x17\x7F\x7F\x7F", 9),
        std::string("\x21\x00\x09\x3B\x09\x18\x7F\x7F\x7F", 9),
        std::string("\x21\x00\x09\x3B\x09\x18\x7F\x7F\x7F", 9),
        std::string("\x21\x00\x09\x3B\x09\x18\x7F\x7F\x7F", 9),
        std::string("\x21\x00\x09\x3B\x09\x18\x7C\x7C\x7C", 9),
        std::string("\x21\x00\x09\x3B\x09\x18\xCC\xEC\x79", 9),
        std::string("\x21\x00\x09\x3B\x09\x18\x7F\x7F\x7F", 9),
        std::string("\x21\x00\x09\x3B\x09\x18\x7F\x7F\x7F", 9),
        std::string("\x21\x00\x09\x3B\x09\x18\x7F\x7F\x7F", 9),
        std::string("\x21\x00\x09\x3B\x09\x18\x5C\x7F\xE8", 9),
        std::string("\x21\x00\x09\x3B\x09\x18\xD3\x52\xD4", 9),
        std::string("\x21\x00\x09\x3B\x09\x18\x7F\x7F\x7F", 9),
        std::string("\x21\x00\x09\x3B\x09\x18\x7F\x7F\x7F", 9),
        std::string("\x21\x00\x09\x3B\x09\x18\x7F\x7F\x7F", 9),
        std::string("\x21\x00\x09\x3B\x09\x18\x7F\x7F\x7F", 9),
        std::string("\x21\x00\x09\x3B\x09\x18\x7F\x7F\x7F", 9),
        std::string("\x21\x00\x09\x3B\x09\x18\x7C\x7C\x7C", 9),
        std::string("\x21\x00\x09\x3B\x09\x18\x7F\x7F\x7F", 9),
        std::string("\x21\x00\x09\x3B\x09\x18\x7C\x7C\x7C", 9),
        std::string("\x21\x00\x09\x3B\x09\x18\x52\xCC\xEC", 9),
        std::string("\x21\x00\x09\x3B\x09\x18\x7F\x7F\x7F", 9),
        std::string("\x21\x00\x09\x3B\x09\x18\x7F\x7F\x7F", 9),
        std::string("\x21\x00\x09\x3B\x09\x18\x7F\x7F\x7F", 9),
        std::string("\x21\x00\x09\x3B\x09\x18\x7B\x5C\x7F", 9),
        std::string("\x21\x00\x09\x3B\x09\x18\x78\xD3\x52", 9),
        std::string("\x21\x00\x09\x3B\x09\x18\x1A\x1A\x1A", 9),
        std::string("\x21\x00\x09\x3B\x09\x18\x1A\x1A\x1A", 9),
        std::string("\x21\x00\x09\x3B\x09\x18\x1A\x1A\x1A", 9),
        std::string("\x21\x00\x09\x3B\x09\x18\x00\x00\x00", 9),
    };
    // The first eight long frames all come in two pieces, 5 + 4 or 8 + 1. The first one read whole
    // arrives at 249.89 ms, about 180 ms after the change, and only five of the 32 long frames
    // come whole at all. The new length has to be learned mainly from pieces that add up to nine,
    // and until then the old length must not be trusted to cut them.
    run.arrivals = {
        {std::string("\x21\x00\x0A\x00\x00\x18", 6), 3.65},
        {std::string("\x21\x00\x0A\x00\x00\x18", 6), 25.82},
        {std::string("\x21\x00\x0A\x00\x00", 5), 47.56},
        {std::string("\x18", 1), 54.43},
        {std::string("\x21\x00\x0A\x00\x00", 5), 70.06},
        {std::string("\x18\xEC\x7F\xFA", 4), 75.90},
        {std::string("\x21\x00\x0A\x00\x00", 5), 92.09},
        {std::string("\x18\x7C\x7C\x7C", 4), 98.96},
        {std::string("\x21\x00\x09\x3B\x63", 5), 114.07},
        {std::string("\x17\x7C\x7C\x3D", 4), 123.60},
        {std::string("\x21\x00\x09\x3B\x63\x17\x7F\x7F", 8), 137.92},
        {std::string("\x7F", 1), 146.86},
        {std::string("\x21\x00\x09\x3B\x09\x18\x7F\x7F", 8), 159.92},
        {std::string("\x7F", 1), 167.56},
        {std::string("\x21\x00\x09\x3B\x09\x18\x7F\x7F", 8), 182.05},
        {std::string("\x7F", 1), 189.69},
        {std::string("\x21\x00\x09\x3B\x09\x18\x7F\x7F", 8), 204.31},
        {std::string("\x7F", 1), 211.95},
        {std::string("\x21\x00\x09\x3B\x09", 5), 225.01},
        {std::string("\x18\x7C\x7C\x7C", 4), 231.88},
        {std::string("\x21\x00\x09\x3B\x09\x18\xCC\xEC\x79", 9), 249.89},
        {std::string("\x21\x00\x09\x3B\x09\x18\x7F\x7F", 8), 270.89},
        {std::string("\x7F", 1), 278.53},
        {std::string("\x21\x00\x09\x3B\x09\x18\x7F\x7F", 8), 293.02},
        {std::string("\x7F", 1), 300.66},
        {std::string("\x21\x00\x09\x3B\x09\x18\x7F\x7F", 8), 315.15},
        {std::string("\x7F", 1), 322.79},
        {std::string("\x21\x00\x09\x3B\x09\x18\x5C\x7F\xE8", 9), 337.74},
        {std::string("\x21\x00\x09\x3B\x09\x18\xD3\x52\xD4", 9), 359.82},
        {std::string("\x21\x00\x09\x3B\x09\x18\x7F\x7F", 8), 381.54},
        {std::string("\x7F", 1), 389.18},
        {std::string("\x21\x00\x09\x3B\x09\x18\x7F\x7F", 8), 403.67},
        {std::string("\x7F", 1), 411.31},
        {std::string("\x21\x00\x09\x3B\x09\x18\x7F\x7F", 8), 425.80},
        {std::string("\x7F", 1), 433.44},
        {std::string("\x21\x00\x09\x3B\x09\x18\x7F\x7F", 8), 447.93},
        {std::string("\x7F", 1), 455.57},
        {std::string("\x21\x00\x09\x3B", 4), 467.98},
        {std::string("\x09\x18\x7F\x7F\x7F", 5), 475.62},
        {std::string("\x21\x00\x09\x3B\x09", 5), 490.76},
        {std::string("\x18\x7C\x7C\x7C", 4), 497.63},
        {std::string("\x21\x00\x09\x3B\x09\x18\x7F\x7F", 8), 514.46},
        {std::string("\x7F", 1), 522.09},
        {std::string("\x21\x00\x09\x3B\x09", 5), 535.15},
        {std::string("\x18\x7C\x7C\x7C", 4), 539.97},
        {std::string("\x21\x00\x09\x3B\x09\x18\x52\xCC\xEC", 9), 559.58},
        {std::string("\x21\x00\x09\x3B\x09\x18\x7F\x7F", 8), 581.04},
        {std::string("\x7F", 1), 588.67},
        {std::string("\x21\x00\x09\x3B\x09\x18\x7F\x7F", 8), 603.17},
        {std::string("\x7F", 1), 610.81},
        {std::string("\x21\x00\x09\x3B\x09\x18\x7F\x7F", 8), 625.30},
        {std::string("\x7F", 1), 632.94},
        {std::string("\x21\x00\x09\x3B\x09\x18\x7B\x5C\x7F", 9), 647.88},
        {std::string("\x21\x00\x09\x3B\x09\x18", 6), 668.82},
        {std::string("\x78\xD3\x52", 3), 676.35},
        {std::string("\x21\x00\x09", 3), 689.40},
        {std::string("\x3B\x09\x18\x1A\x1A\x1A", 6), 697.08},
        {std::string("\x21\x00\x09", 3), 711.46},
        {std::string("\x3B\x09\x18\x1A\x1A\x1A", 6), 719.14},
        {std::string("\x21\x00\x09\x3B\x09\x18\x1A\x1A", 8), 736.12},
        {std::string("\x1A", 1), 738.90},
        {std::string("\x21", 1), 754.13},
        {std::string("\x00\x09\x3B\x09\x18\x00\x00\x00", 8), 758.30},
    };
    feed(run);
    // Holding frames back while the length is in doubt is acceptable to this test, which sets no
    // time by which the clock must return. The limit of one second for a changed length is checked
    // in test_frame_assembler.cpp.
    CHECK(sent_in_order(run) == "");
}

TEST_CASE("a frame doubled in length whose second half starts like a frame") {
    // 8-byte frames become 16-byte ones whose 9th and 10th bytes happen to be the status and
    // interval bytes: read whole, one looks like two frames read at once, yet no stall gathered
    // them. (A line the fuzz target made; the frames from 6.5 s on.)
    Run run;
    // The list covers the whole line from its start, while the reads begin at the 30th frame, so
    // the first 29 entries have no bytes in arrivals. The last two have none either. Only the
    // first of the 16-byte frames repeats 21 00 in its middle; the next has AA 9F there.
    run.sent = {
        std::string("\x21\x00\x0A\x00\x00\x18\x78\x76", 8),
        std::string("\x21\x00\x09\x3B\x63\x17\xB5\xB9", 8),
        std::string("\x21\x00\x09\x3B\x4D\x17\xEC\xB3", 8),
        std::string("\x21\x00\x09\x3B\x42\x17\xBB\x26", 8),
        std::string("\x21\x00\x09\x3B\x2C\x17\x1E\xD8", 8),
        std::string("\x21\x00\x09\x39\x16\x15\xFA\x0F", 8),
        std::string("\x21\x00\x09\x39\x00\x15\xC9\xBE", 8),
        std::string("\x21\x00\x09\x38\x63\x14\x76\x0C", 8),
        std::string("\x21\x00\x09\x38\x4D\x14\x94\xD6", 8),
        std::string("\x21\x00\x09\x38\x42\x14\x10\xE9", 8),
        std::string("\x21\x00\x09\x38\x2C\x14\x06\xF6", 8),
        std::string("\x21\x00\x09\x38\x21\x14\x40\x81", 8),
        std::string("\x21\x00\x09\x38\x0B\x14\x8C\x41", 8),
        std::string("\x21\x00\x09\x37\x63\x13\xF2\xA5", 8),
        std::string("\x21\x00\x09\x37\x58\x13\x50\xA1", 8),
        std::string("\x21\x00\x09\x37\x42\x13\x52\xCC", 8),
        std::string("\x21\x00\x09\x37\x37\x13\xF9\x71", 8),
        std::string("\x21\x00\x09\x37\x21\x13\xC9\xF9", 8),
        std::string("\x21\x00\x09\x37\x16\x13\x81\x11", 8),
        std::string("\x21\x00\x09\x37\x00\x13\x29\x74", 8),
        std::string("\x21\x00\x09\x36\x63\x12\x52\x38", 8),
        std::string("\x21\x00\x09\x36\x4D\x12\x9E\xC2", 8),
        std::string("\x21\x00\x09\x36\x42\x12\xF5\xBB", 8),
        std::string("\x21\x00\x09\x36\x2C\x12\x35\x9C", 8),
        std::string("\x21\x00\x09\x36\x21\x12\x02\x91", 8),
        std::string("\x21\x00\x09\x36\x0B\x12\xC8\xED", 8),
        std::string("\x21\x00\x09\x36\x00\x12\xC8\x6C", 8),
        std::string("\x21\x00\x09\x35\x58\x11\xBF\x89", 8),
        std::string("\x21\x00\x09\x35\x4D\x11\xDA\x2B", 8),
        std::string("\x21\x00\x09\x35\x37\x11\xC7\x76", 8),
        std::string("\x21\x00\x09\x35\x2C\x11\x50\xEC", 8),
        std::string("\x21\x00\x09\x35\x16\x11\xC9\x1B", 8),
        std::string("\x21\x00\x09\x35\x0B\x11\x73\x60", 8),
        std::string("\x21\x00\x09\x34\x09\x18\x00\x00", 8),
        std::string("\x21\x00\x09\x34\x09\x18\x00\x00", 8),
        std::string("\x21\x00\x09\x34\x08\x18\x00\x00", 8),
        std::string("\x21\x00\x09\x34\x08\x18\x00\x00", 8),
        std::string("\x21\x00\x09\x34\x06\x18\x00\x00", 8),
        std::string("\x21\x00\x09\x34\x06\x18\x33\xC7", 8),
        std::string("\x21\x00\x09\x34\x06\x18\x25\xB3", 8),
        std::string("\x21\x00\x09\x34\x06\x18\x82\x45", 8),
        std::string("\x21\x00\x09\x34\x06\x18\x11\xC3\x21\x00\x09\x3B\x42\x17\x80\xE0", 16),
        std::string("\x21\x00\x09\x34\x54\x17\xA0\x9B\xAA\x9F\xC9\x2F\x6B\xC8\x4C\x2D", 16),
        std::string("\x21\x00\x09\x34\x49\x17\xA3\xB6\x27\xAB\xEA\xB9\x55\xFE\xE2\x95", 16),
        std::string("\x21\x00\x09\x34\x33\x17\xF0\x61\xBF\x5E\xB6\x47\x45\x77\x89\xC1", 16),
        std::string("\x21\x00\x09\x34\x28\x17\x76\x4D\xC7\x07\x20\x00\x00\xEB\x00\x00", 16),
    };
    // Frames come every 152 ms. Two 8-byte frames in one read would mean that one read was missed
    // before it, a silence of about 304 ms. The 16-byte read at 8372.78 comes 156 ms after the one
    // before, so there was time for one frame only. The second read also starts with 76, the last
    // byte of the frame before, which came a whole period late.
    run.arrivals = {
        {std::string("\x21\x00\x09\x35\x37\x11\xC7", 7), 6543.30},
        {std::string("\x76\x21\x00\x09\x35\x2C\x11\x50\xEC", 9), 6695.49},
        {std::string("\x21\x00\x09\x35\x16\x11\xC9\x1B", 8), 6847.72},
        {std::string("\x21\x00\x09\x35\x0B\x11\x73", 7), 6999.69},
        {std::string("\x60", 1), 7001.35},
        {std::string("\x21", 1), 7147.89},
        {std::string("\x00\x09\x34\x09\x18\x00\x00", 7), 7151.54},
        {std::string("\x21", 1), 7299.89},
        {std::string("\x00\x09\x34\x09\x18\x00\x00", 7), 7303.54},
        {std::string("\x21", 1), 7451.89},
        {std::string("\x00\x09\x34\x08\x18\x00\x00", 7), 7455.54},
        {std::string("\x21", 1), 7603.89},
        {std::string("\x00\x09\x34\x08\x18\x00\x00", 7), 7607.54},
        {std::string("\x21", 1), 7755.89},
        {std::string("\x00\x09\x34\x06\x18\x00\x00", 7), 7759.54},
        {std::string("\x21\x00\x09\x34\x06\x18", 6), 7910.88},
        {std::string("\x33\xC7", 2), 7913.80},
        {std::string("\x21\x00\x09\x34", 4), 8062.41},
        {std::string("\x06\x18\x25\xB3", 4), 8064.49},
        {std::string("\x21\x00\x09\x34\x06\x18\x82\x45", 8), 8216.81},
        {std::string("\x21\x00\x09\x34\x06\x18\x11\xC3\x21\x00\x09\x3B\x42\x17\x80\xE0", 16),
         8372.78},
        {std::string("\x21\x00\x09\x34\x54\x17\xA0\x9B\xAA\x9F", 10), 8521.95},
        {std::string("\xC9\x2F\x6B\xC8\x4C\x2D", 6), 8525.30},
        {std::string("\x21\x00\x09\x34\x49\x17\xA3\xB6\x27\xAB\xEA\xB9\x55\xFE\xE2\x95", 16),
         8676.80},
    };
    feed(run);
    // The first long frame may be held back or go on air whole. What must not appear is either of
    // its 8-byte halves, as sent has the frame only as one 16-byte string.
    CHECK(sent_in_order(run) == "");
}

// After the noise byte a count of six gives ED 21 00 09 3B 63 and then 17 21 00 09 3B 63 four
// times over. Four agreeing frames are as many as a console needs to get on air, so repetition
// alone would let this one through. It reads as 0:09.9 on the game clock, with 99 seconds on the
// shot clock.
TEST_CASE("bytes out of step that repeat do not pass for a changed head") {
    // A noise byte puts the count one byte off; the adapter hands each frame's last byte over
    // later than the gap to the next frame, and the clock stands still: every frame counted
    // is the same tail and head. (A line the fuzz target made.)
    Run run;
    // The noise byte is not listed, because sent holds what the console sent and not what the line
    // added. The five frames at 9:59.9 matter: being equal, they make the miscounted frames equal
    // too. A clock that changed with each frame would break that pattern sooner.
    run.sent = {
        std::string("\x21\x00\x0A\x00\x00\x18", 6), std::string("\x21\x00\x0A\x00\x00\x18", 6),
        std::string("\x21\x00\x0A\x00\x00\x18", 6), std::string("\x21\x00\x0A\x00\x00\x18", 6),
        std::string("\x21\x00\x0A\x00\x00\x18", 6), std::string("\x21\x00\x09\x3B\x63\x17", 6),
        std::string("\x21\x00\x09\x3B\x63\x17", 6), std::string("\x21\x00\x09\x3B\x63\x17", 6),
        std::string("\x21\x00\x09\x3B\x63\x17", 6), std::string("\x21\x00\x09\x3B\x63\x17", 6),
        std::string("\x21\x00\x09\x3B\x58\x17", 6), std::string("\x21\x00\x09\x3B\x58\x17", 6),
        std::string("\x21\x00\x09\x3B\x58\x17", 6), std::string("\x21\x00\x09\x3B\x58\x17", 6),
    };
    // ED arrives at 108.18 ms, between two frames, and shifts a count that goes by length alone.
    // The pauses do not put it right: the head at 135.84 ms has its last byte 12.63 ms later, and
    // the next head comes only 9.63 ms after that. The tail then stands nearer to the following
    // frame than to its own.
    run.arrivals = {
        {std::string("\x21", 1), 0.84},
        {std::string("\x00\x0A\x00\x00\x18", 5), 4.14},
        {std::string("\x21\x00\x0A\x00\x00\x18", 6), 25.66},
        {std::string("\x21\x00\x0A\x00\x00\x18", 6), 47.62},
        {std::string("\x21\x00\x0A\x00\x00\x18", 6), 69.77},
        {std::string("\x21\x00\x0A\x00\x00\x18", 6), 92.19},
        {std::string("\xED", 1), 108.18},
        {std::string("\x21\x00\x09\x3B\x63", 5), 113.80},
        {std::string("\x17", 1), 120.48},
        {std::string("\x21\x00\x09\x3B\x63", 5), 135.84},
        {std::string("\x17", 1), 148.47},
        {std::string("\x21\x00\x09\x3B\x63", 5), 158.10},
        {std::string("\x17", 1), 169.43},
        {std::string("\x21\x00\x09\x3B", 4), 179.23},
        {std::string("\x63\x17", 2), 189.66},
        {std::string("\x21\x00\x09\x3B\x63", 5), 201.79},
        {std::string("\x17", 1), 211.33},
        {std::string("\x21\x00\x09\x3B\x58", 5), 224.47},
        {std::string("\x17", 1), 237.10},
        {std::string("\x21\x00\x09\x3B\x58", 5), 246.73},
        {std::string("\x17", 1), 258.06},
        {std::string("\x21\x00\x09", 3), 267.31},
        {std::string("\x3B\x58\x17", 3), 278.73},
        {std::string("\x21\x00\x09", 3), 289.48},
        {std::string("\x3B\x58\x17", 3), 296.35},
    };
    feed(run);
    // A miscounted frame has the right length and repeats well, but it starts with 17, and no
    // entry in sent does.
    CHECK(sent_in_order(run) == "");
}

// The repeated second half is six times 31, which is 49. Read as a frame it is a plausible
// standing clock, 49:49.9, with seconds below 60. The first halves also follow each other
// properly, so both series look sound when taken apart. What gives them away is the order: 21 00,
// then 31 31, then 21 00 again.
TEST_CASE("halves of a frame that the adapter always cuts in the middle are no frames") {
    // 12-byte frames, each handed over as two 6-byte halves evenly spaced: the line looks like
    // 6-byte frames, but the halves carry two heads that take turns. (A line the fuzz target
    // made; its second halves are all the same.)
    Run run;
    // Twelve bytes is twice the shortest frame that holds both clocks, which is why each half can
    // pass for a whole frame. Seven of the second halves before the reset of the shot clock to
    // 24.0, or after it, are nothing but 31, so they agree with each other even while the clock in
    // the first halves runs.
    run.sent = {
        std::string("\x21\x00\x0A\x00\x00\x18\x88\xEB\x0E\x28\xB1\x58", 12),
        std::string("\x21\x00\x0A\x00\x00\x18\xEF\x00\xBB\x11\xC3\x31", 12),
        std::string("\x21\x00\x0A\x00\x00\x18\x31\x31\x31\x31\x31\x31", 12),
        std::string("\x21\x00\x0A\x00\x00\x18\x31\x31\x31\x31\x31\x31", 12),
        std::string("\x21\x00\x09\x3B\x63\x17\x31\x31\x31\x31\x31\x31", 12),
        std::string("\x21\x00\x09\x3B\x63\x17\x31\x31\x31\x31\x31\x31", 12),
        std::string("\x21\x00\x09\x3B\x63\x17\x31\x31\x31\x31\x31\x31", 12),
        std::string("\x21\x00\x09\x3B\x58\x17\x31\x31\x31\x31\x31\x31", 12),
        std::string("\x21\x00\x09\x3B\x08\x18\x00\x00\x00\x00\x00\x00", 12),
        std::string("\x21\x00\x09\x3B\x08\x18\x31\x31\x31\x31\x31\x31", 12),
        std::string("\x21\x00\x09\x3B\x08\x18\x31\x31\x31\x31\x31\x31", 12),
        std::string("\x21\x00\x09\x3B\x61\x17\x31\x31\x31\x31\xE2\x68", 12),
        std::string("\x21\x00\x09\x3B\x61\x17\x33\xB5\xDE\xA1\x68\x09", 12),
        std::string("\x21\x00\x09\x3B\x61\x17\x25\x02\x9C\x80\x4B\x9E", 12),
        std::string("\x21\x00\x09\x3B\x56\x17\x56\x50\xEC\x78\xCE\xB7", 12),
    };
    // A first half is followed by its second after about 13.6 ms and by the next frame after about
    // 15.7 ms more, too even a spacing to show which halves belong together. Two stray bytes, 31
    // and 31, come at 78.72 and 79.24 ms and are not in sent; they would put a count by length off
    // by two. Only the last two frames are read whole.
    run.arrivals = {
        {std::string("\x21\x00\x0A\x00\x00\x18", 6), 4.09},
        {std::string("\x88\xEB\x0E\x28\xB1\x58", 6), 13.59},
        {std::string("\x21\x00\x0A\x00\x00\x18", 6), 33.23},
        {std::string("\xEF\x00\xBB\x11\xC3\x31", 6), 46.82},
        {std::string("\x21\x00\x0A\x00\x00\x18", 6), 62.48},
        {std::string("\x31\x31\x31\x31\x31\x31", 6), 76.08},
        {std::string("\x31", 1), 78.72},
        {std::string("\x31", 1), 79.24},
        {std::string("\x21\x00\x0A\x00\x00\x18", 6), 91.73},
        {std::string("\x31\x31\x31\x31\x31\x31", 6), 105.33},
        {std::string("\x21\x00\x09\x3B\x63\x17", 6), 120.99},
        {std::string("\x31\x31\x31\x31\x31\x31", 6), 134.58},
        {std::string("\x21\x00\x09\x3B\x63\x17", 6), 150.24},
        {std::string("\x31\x31\x31\x31\x31\x31", 6), 163.83},
        {std::string("\x21\x00\x09\x3B\x63\x17", 6), 179.49},
        {std::string("\x31\x31\x31\x31\x31\x31", 6), 193.08},
        {std::string("\x21\x00\x09\x3B\x58\x17", 6), 208.74},
        {std::string("\x31\x31\x31\x31\x31\x31", 6), 222.34},
        {std::string("\x21\x00\x09\x3B\x08\x18", 6), 237.99},
        {std::string("\x00\x00\x00\x00\x00\x00", 6), 251.59},
        {std::string("\x21\x00\x09\x3B\x08\x18", 6), 267.25},
        {std::string("\x31\x31\x31\x31\x31\x31", 6), 280.84},
        {std::string("\x21\x00\x09\x3B\x08\x18", 6), 296.50},
        {std::string("\x31\x31\x31\x31\x31\x31", 6), 299.62},
        {std::string("\x21", 1), 323.07},
        {std::string("\x00\x09\x3B\x61\x17\x31\x31\x31\x31\xE2\x68", 11), 328.80},
        {std::string("\x21\x00\x09", 3), 352.41},
        {std::string("\x3B\x61\x17\x33\xB5\xDE\xA1\x68\x09", 9), 366.27},
        {std::string("\x21\x00\x09\x3B\x61\x17\x25\x02\x9C\x80\x4B\x9E", 12), 386.48},
        {std::string("\x21\x00\x09\x3B\x56\x17\x56\x50\xEC\x78\xCE\xB7", 12), 415.68},
    };
    feed(run);
    // A first half on air would show the right clock and still be wrong here, since the frame in
    // sent goes on for six more bytes.
    CHECK(sent_in_order(run) == "");
}

// The alternating heads that give away halves in the case before fail at one place here. The
// second half at 601.95 ms starts with 21 00 09, so three reads in a row begin like true frames.
// Its fourth byte is AF, or 175, which is no count of seconds. The spacing is the other clue: two
// halves in each 29 ms would make about 69 frames a second.
TEST_CASE("halves of a frame handed over evenly spaced are no faster console") {
    // 12-byte frames every 29 ms, each handed over as two 6-byte halves about 14 ms apart, one
    // second half starting with the console's own first two bytes: to the line it is a console
    // of 6-byte frames at 69 a second, which no console is. (A line the fuzz target made; from
    // 0.3 s on.)
    Run run;
    // The reads start with the second half of the 11th frame and stop after the first half of the
    // 22nd. The entries before and after that stretch are the rest of the line and have no bytes
    // in arrivals. The half that looks like a head belongs to the 21st frame.
    run.sent = {
        std::string("\x21\x00\x0A\x00\x00\x18\x88\x31\x31\x31\x31\x31", 12),
        std::string("\x21\x00\x0A\x00\x00\x18\x31\x31\x31\x31\x31\x31", 12),
        std::string("\x21\x00\x0A\x00\x00\x18\x31\x31\x31\x31\x31\x31", 12),
        std::string("\x21\x00\x0A\x00\x00\x18\x31\x31\x31\x31\x31\x31", 12),
        std::string("\x21\x00\x09\x3B\x63\x17\x31\x31\xE2\x68\x9D\xFF", 12),
        std::string("\x21\x00\x09\x3B\x63\x17\xDE\xA1\x68\x09\xD3\x33", 12),
        std::string("\x21\x00\x09\x3B\x63\x17\x31\x31\x31\x31\x31\x31", 12),
        std::string("\x21\x00\x09\x3B\x58\x17\x31\x31\x31\x31\x31\x31", 12),
        std::string("\x21\x00\x09\x3B\x58\x17\x31\x31\x31\x31\x31\x31", 12),
        std::string("\x21\x00\x09\x3B\x58\x17\x31\x31\x31\x31\x31\x31", 12),
        std::string("\x21\x00\x09\x3B\x58\x17\x31\x31\x31\x31\x31\x31", 12),
        std::string("\x21\x00\x09\x3B\x4D\x17\x31\x31\x21\x31\x31\x31", 12),
        std::string("\x21\x00\x09\x3B\x4D\x17\x80\x4B\x9E\x32\x25\xA9", 12),
        std::string("\x21\x00\x09\x3B\x4D\x17\x35\x9C\x65\x08\xE7\x1E", 12),
        std::string("\x21\x00\x09\x3B\x42\x17\x70\x27\x91\xFB\x62\x3B", 12),
        std::string("\x21\x00\x09\x3B\x42\x17\x82\x45\x1B\x53\xFF\x23", 12),
        std::string("\x21\x00\x09\x3B\x42\x17\x11\xC3\x31\x31\x31\x31", 12),
        std::string("\x21\x00\x09\x3B\x42\x17\x31\x31\x31\x31\x31\x31", 12),
        std::string("\x21\x00\x09\x3B\x42\x17\x31\x31\x31\x31\x31\x31", 12),
        std::string("\x21\x00\x09\x3B\x42\x17\x31\x31\x60\x31\x31\x31", 12),
        std::string("\x21\x00\x09\x3B\x42\x17\x21\x00\x09\xAF\x84\x37", 12),
        std::string("\x21\x00\x09\x3B\x42\x17\x31\x31\x31\x31\x31\x31", 12),
        std::string("\x21\x00\x09\x3B\x42\x17\xFF\x44\x79\x42\x80\x4B", 12),
        std::string("\x21\x00\x09\x3B\x42\x17\x33\x35\x9C\x65\x08\xE7", 12),
        std::string("\x21\x00\x09\x3B\x42\x17\xBE\x70\x27\x91\xFB\x62", 12),
        std::string("\x21\x00\x09\x3B\x42\x17\x82\x3E\x3E\x29\xAB\xC8", 12),
        std::string("\x21\x00\x09\x3B\x42\x17\xA8\x7F\x83\x56\x50\xEC", 12),
        std::string("\x21\x00\x09\x3B\x06\x18\x00\x00\x00\x00\x00\x00", 12),
    };
    // Four frames come whole from 357.83 to 445.38 ms, as many as must continue each other before
    // one goes on air. Then eleven 6-byte reads follow without a break. The order matters: the
    // 12-byte length has good support first, and the run of halves then argues for a change to
    // six, which must not be accepted.
    run.arrivals = {
        {std::string("\x31\x31\x31\x31\x31\x31", 6), 310.15},
        {std::string("\x21\x00\x09\x3B\x4D\x17", 6), 325.81},
        {std::string("\x31\x31\x21\x31\x31\x31", 6), 339.58},
        {std::string("\x21\x00\x09\x3B\x4D\x17\x80\x4B\x9E\x32\x25\xA9", 12), 357.83},
        {std::string("\x21\x00\x09\x3B\x4D\x17\x35\x9C\x65\x08\xE7\x1E", 12), 387.30},
        {std::string("\x21\x00\x09\x3B\x42\x17\x70\x27\x91\xFB\x62\x3B", 12), 415.60},
        {std::string("\x21\x00\x09\x3B\x42\x17\x82\x45\x1B\x53\xFF\x23", 12), 445.38},
        {std::string("\x21\x00\x09\x3B\x42\x17", 6), 471.60},
        {std::string("\x11\xC3\x31\x31\x31\x31", 6), 485.19},
        {std::string("\x21\x00\x09\x3B\x42\x17", 6), 500.85},
        {std::string("\x31\x31\x31\x31\x31\x31", 6), 514.44},
        {std::string("\x21\x00\x09\x3B\x42\x17", 6), 530.10},
        {std::string("\x31\x31\x31\x31\x31\x31", 6), 543.69},
        {std::string("\x21\x00\x09\x3B\x42\x17", 6), 559.35},
        {std::string("\x31\x31\x60\x31\x31\x31", 6), 572.94},
        {std::string("\x21\x00\x09\x3B\x42\x17", 6), 588.36},
        {std::string("\x21\x00\x09\xAF\x84\x37", 6), 601.95},
        {std::string("\x21\x00\x09\x3B\x42\x17", 6), 617.36},
    };
    feed(run);
    // Both mistakes would show here, a change to 6-byte frames and a single half let through,
    // because each entry in sent is 12 bytes long.
    CHECK(sent_in_order(run) == "");
}

// The two short frames are 8 + 8 bytes, exactly one old frame. Joined, they begin with a true head
// and a clock that continues, 9:59.8, and the second head disappears into the tail, where the
// bytes may be anything. Neither the length nor the clock can reveal the mistake, so only the time
// waited for the missing bytes keeps the two apart.
TEST_CASE("a piece of a shortened frame is given up before the next frame can complete it") {
    // 16-byte frames at 18 a second become 8-byte ones; the first short frame comes cut 7 + 1
    // and the next arrives one frame gap later. Waiting as long as that gap for the rest of a
    // 16-byte frame let the two pass for one. (A line the fuzz target made; from 1 s on.)
    Run run;
    // The first short frame shows the same clock as the last long one, 58 17, so the change of
    // length comes with no jump to hold it back. The second shows the next tenth, 4D 17. If the
    // two were joined, that newer clock would be lost among the tail bytes.
    run.sent = {
        std::string("\x21\x00\x0A\x00\x00\x18\x85\x1F\x07\x2F\xCC\x00\xFC\xC8\x2E\xBD", 16),
        std::string("\x21\x00\x0A\x00\x00\x18\x23\x71\x24\x9A\xB3\xDF\x5C\x1F\xEF\x14", 16),
        std::string("\x21\x00\x09\x3B\x63\x17\x3C\xE2\x59\x06\xF1\xD1\x9F\xB6\xC6\x80", 16),
        std::string("\x21\x00\x09\x3B\x63\x17\x5E\x34\x8D\x39\x4E\xE4\xCC\x5E\x4E\x06", 16),
        std::string("\x21\x00\x09\x3B\x58\x17\x24\x9A\xB3\xDF\x5C\x1F\xEF\x14\x33\xC8", 16),
        std::string("\x21\x00\x09\x3B\x58\x17\x3C\xDD", 8),
        std::string("\x21\x00\x09\x3B\x4D\x17\xFF\x28", 8),
    };
    // Within a frame the second piece follows after 1.28 to 3.12 ms. After the short frame is
    // complete at 1277.97 ms the next read comes 51.87 ms later. Any wait between those figures
    // keeps the cut frames whole and still gives up the eight bytes in time; a wait as long as the
    // pause between frames does not.
    run.arrivals = {
        {std::string("\x21\x00\x0A\x00\x00\x18\x85\x1F\x07\x2F", 10), 1006.02},
        {std::string("\xCC\x00\xFC\xC8\x2E\xBD", 6), 1009.14},
        {std::string("\x21\x00\x0A\x00\x00\x18\x23\x71\x24\x9A\xB3\xDF\x5C\x1F", 14), 1062.26},
        {std::string("\xEF\x14", 2), 1063.94},
        {std::string("\x21\x00\x09\x3B\x63\x17\x3C\xE2\x59\x06\xF1\xD1\x9F\xB6\xC6", 15), 1116.29},
        {std::string("\x80", 1), 1117.57},
        {std::string("\x21\x00\x09\x3B\x63\x17\x5E\x34\x8D\x39\x4E\xE4\xCC\x5E\x4E\x06", 16),
         1171.58},
        {std::string("\x21\x00\x09\x3B\x58\x17\x24\x9A\xB3\xDF\x5C\x1F\xEF\x14\x33\xC8", 16),
         1225.31},
        {std::string("\x21\x00\x09\x3B\x58\x17\x3C", 7), 1275.04},
        {std::string("\xDD", 1), 1277.97},
        {std::string("\x21\x00\x09\x3B\x4D\x17\xFF\x28", 8), 1329.84},
    };
    feed(run);
    // The joined 16 bytes match no entry in sent, though each half does. Giving up the first short
    // frame is allowed, since the test does not ask for either of the two to be on air.
    CHECK(sent_in_order(run) == "");
}
