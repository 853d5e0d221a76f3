// Flex layouts with the bounds a browser computes for the same markup
// (every div a flex container, border-box sizing, position relative).
// layout_browser_reference.js recomputes them in headless Chromium. One
// deliberate difference stays out of the table: fractions resolve against the
// parent's final content box even when that box was sized by its content
// (browsers treat those as auto), so a full-height child fills a row whose
// height came from its other children.
#include <gtest/gtest.h>

#include <sstream>

#include "layout_markup.h"

namespace kelmo::gui {
namespace {

// One row of the table below: three string literals that live for the whole program, so nothing
// here owns or frees memory. Rows fill the struct with positional braces, which means the order of
// the fields must match the order in the rows; all three have the same type, so a swap would still
// compile. All three must be set, since the test builds a string stream from the expectation and
// that needs a non-null pointer.
struct FlexCase {
    // A label for failure output only. It goes to the scoped trace and has no influence on the
    // layout or the comparison, so it can be reworded freely. Keep it distinctive, because one
    // test runs all the rows and ids such as "a" or "r1" come back in many of them.
    const char* name;
    // The words attribute stands for text, as word count, word width and line height: "5 20 10" is
    // 100 wide and 10 tall on one line, and in a width of 80 four words fit, so it becomes two
    // lines and 20 tall. With nowrap it stays on one line, so "10 20 10" keeps its 200 even inside
    // a parent 120 wide. Text sits on its bottom edge for baselines: heights 20, 10 and 12 in the
    // baseline case all end at y 20. Nodes without an id take part in layout but cannot be named
    // in the expectation.
    const char* markup;
    // Positions add up from the window origin, not from the parent. In the nested percentage case
    // "a" starts at 20 through the root's padding, and "b" at 35, which is 20 plus a border of 5
    // and a padding of 10. Sizes include border and padding: "a" is half of 360, so 180, while "b"
    // is half of the 150 left inside "a", so 75. Boxes that are not listed are not compared, so a
    // row names just the ones it is about; the root is laid out but never listed.
    const char* expect;  // "id x y w h; ..." in window coordinates
};

// Rows are independent and may stand in any order. To check a number by hand, follow the flex
// rounds: in the max clamp row 300 is split 1:1:2 into 75, 75 and 150, "a" is cut to 50 and "c" to
// 120, both freeze, and "b" receives the remaining 130. Shrinking weighs the factor by the basis:
// 200 too much over weights of 200 and 8000 takes about 4.878 from "a" and 195.122 from "b". A
// container takes its baseline from its first item: the pill is placed so that its dot, not its
// text, ends at 14 with the label.
const FlexCase kCases[] = {
    {"grow with auto basis shares the free space on top of the content",
     R"(<div id="root" style="width:300px;height:50px">
          <div id="a" style="flex-grow:1"><div words="2 20 10"/></div>
          <div id="b" style="flex-grow:1"><div words="5 20 10"/></div>
        </div>)",
     "a 0 0 120 50; b 120 0 180 50"},
    {"grow with basis 0 shares the whole space",
     R"(<div id="root" style="width:300px;height:50px">
          <div id="a" style="flex-grow:1;flex-basis:0px"><div words="2 20 10"/></div>
          <div id="b" style="flex-grow:2;flex-basis:0%"><div words="5 20 10"/></div>
        </div>)",
     "a 0 0 100 50; b 100 0 200 50"},
    {"basis 0 still respects the min-content of its content",
     R"(<div id="root" style="width:100px;height:50px">
          <div id="a" style="flex-grow:1;flex-basis:0px"><div words="1 80 10"/></div>
          <div id="b" style="flex-grow:1;flex-basis:0px"/>
        </div>)",
     "a 0 0 80 50; b 80 0 20 50"},
    {"shrink weighs by factor times basis, 40 included",
     R"(<div id="root" style="width:300px;height:20px">
          <div id="a" style="width:200px;flex-shrink:1"/>
          <div id="b" style="width:200px;flex-shrink:40"/>
          <div id="c" style="width:100px;flex-shrink:0"/>
        </div>)",
     "a 0 0 195.125 20; b 195.125 0 4.875 20; c 200 0 100 20"},
    {"max clamp freezes and hands the rest to the others",
     R"(<div id="root" style="width:300px;height:20px">
          <div id="a" style="flex-grow:1;max-width:50px"/>
          <div id="b" style="flex-grow:1"/>
          <div id="c" style="flex-grow:2;max-width:120px"/>
        </div>)",
     "a 0 0 50 20; b 50 0 130 20; c 180 0 120 20"},
    {"min clamp while shrinking",
     R"(<div id="root" style="width:200px;height:20px">
          <div id="a" style="width:150px;min-width:120px"/>
          <div id="b" style="width:150px"/>
        </div>)",
     "a 0 0 120 20; b 120 0 80 20"},
    {"wrap with separate row and column gaps",
     R"(<div id="root" style="width:230px;height:200px;flex-wrap:wrap;column-gap:10px;row-gap:5px;align-content:flex-start">
          <div id="a" style="width:70px;height:20px"/>
          <div id="b" style="width:70px;height:30px"/>
          <div id="c" style="width:70px;height:20px"/>
          <div id="d" style="width:100px;height:10px"/>
          <div id="e" style="width:100px;height:10px;flex-grow:1"/>
        </div>)",
     "a 0 0 70 20; b 80 0 70 30; c 160 0 70 20; d 0 35 100 10; e 110 35 120 10"},
    {"wrapped lines stretch by default and follow align-content",
     R"(<div id="root" style="width:100px;height:100px;padding:5px">
          <div id="l1" style="width:90px;height:100%;flex-wrap:wrap">
            <div id="a" style="width:60px"/>
            <div id="b" style="width:60px;height:10px"/>
          </div>
        </div>)",
     "a 5 5 60 40; b 5 45 60 10; l1 5 5 90 90"},
    {"align-content space-between and center",
     R"(<div id="root" style="width:200px;height:100px">
          <div id="w1" style="width:100px;height:100px;flex-wrap:wrap;align-content:space-between">
            <div id="a" style="width:60px;height:10px"/>
            <div id="b" style="width:60px;height:20px"/>
            <div id="c" style="width:60px;height:10px"/>
          </div>
          <div id="w2" style="width:100px;height:100px;flex-wrap:wrap;align-content:center;row-gap:4px">
            <div id="d" style="width:60px;height:10px"/>
            <div id="e" style="width:60px;height:20px"/>
          </div>
        </div>)",
     "a 0 0 60 10; b 0 40 60 20; c 0 90 60 10; d 100 33 60 10; e 100 47 60 20; w1 0 0 100 100; w2 100 0 100 100"},
    {"justify-content variants",
     R"(<div id="root" style="width:100px;height:60px;flex-direction:column">
          <div id="j1" style="height:10px;justify-content:center"><div id="a" style="width:20px"/><div id="b" style="width:30px"/></div>
          <div id="j2" style="height:10px;justify-content:flex-end"><div id="c" style="width:20px"/><div id="d" style="width:30px"/></div>
          <div id="j3" style="height:10px;justify-content:space-between"><div id="e" style="width:20px"/><div id="f" style="width:30px"/><div id="g" style="width:10px"/></div>
          <div id="j4" style="height:10px;justify-content:space-around"><div id="h" style="width:20px"/><div id="i" style="width:20px"/></div>
          <div id="j5" style="height:10px;justify-content:space-evenly"><div id="k" style="width:20px"/><div id="l" style="width:20px"/></div>
          <div id="j6" style="height:10px;justify-content:center"><div id="m" style="width:130px;flex-shrink:0"/></div>
        </div>)",
     "a 25 0 20 10; b 45 0 30 10; c 50 10 20 10; d 70 10 30 10; e 0 20 20 10; f 40 20 30 10; g 90 20 10 10; h 15 30 20 10; i 65 30 20 10; j1 0 0 100 10; j2 0 10 100 10; j3 0 20 100 10; j4 0 30 100 10; j5 0 40 100 10; j6 0 50 100 10; k 20 40 20 10; l 60 40 20 10; m -15 50 130 10"},
    {"align items and self in a row",
     R"(<div id="root" style="width:200px;height:50px;align-items:center">
          <div id="a" style="width:20px;height:10px"/>
          <div id="b" style="width:20px;height:10px;align-self:flex-start"/>
          <div id="c" style="width:20px;height:10px;align-self:flex-end"/>
          <div id="d" style="width:20px;align-self:stretch;margin-top:5px;margin-bottom:7px"/>
          <div id="e" style="width:20px;height:10px;max-height:8px;align-self:stretch"/>
          <div id="f" style="width:20px;max-height:30px;align-self:stretch"/>
        </div>)",
     "a 0 20 20 10; b 20 0 20 10; c 40 40 20 10; d 60 5 20 38; e 80 0 20 8; f 100 0 20 30"},
    {"baseline alignment of text of different sizes",
     R"(<div id="root" style="width:300px;height:100px;align-items:baseline">
          <div id="a" words="1 30 20"/>
          <div id="b" style="padding-top:7px" words="1 30 10"/>
          <div id="c" style="margin-top:3px;flex-direction:column"><div words="2 30 12"/></div>
          <div id="d" style="width:10px;height:15px"/>
          <div id="e" style="align-self:flex-start" words="1 30 5"/>
        </div>)",
     "a 0 0 30 20; b 30 3 30 17; c 60 8 60 12; d 120 5 10 15; e 130 0 30 5"},
    {"column with stretch and text wrapping at the stretched width",
     R"(<div id="root" style="width:100px;height:200px;flex-direction:column;padding:10px">
          <div id="t" words="5 20 10"/>
          <div id="u" style="align-self:flex-start" words="5 20 10"/>
          <div id="v" style="margin:0 5px" words="5 20 10"/>
          <div id="w" style="align-self:center;width:50px;height:4px"/>
          <div id="g" style="flex-grow:1"/>
        </div>)",
     "g 10 74 80 116; t 10 10 80 20; u 10 30 80 20; v 15 50 70 20; w 25 70 50 4"},
    {"absolute children with insets against the padding box",
     R"(<div id="root" style="width:300px;height:200px;padding:10px;border-width:2px">
          <div id="a" style="position:absolute;left:0px;top:0px;right:0px;bottom:0px"/>
          <div id="b" style="position:absolute;left:10px;right:20px;top:5px;height:30px"/>
          <div id="c" style="position:absolute;right:-5px;bottom:-6px;width:40px;height:20px"/>
          <div id="d" style="position:absolute;left:50%;top:25%;width:10%;height:10%"/>
          <div id="e" style="position:absolute;left:7px;top:9px" words="3 20 10"/>
          <div id="f" style="position:absolute;left:-4px;right:250px;top:3px;bottom:150px;margin:2px"/>
          <div id="g" style="position:absolute;right:10px;top:10px;width:40px;height:10px;margin-right:5px"/>
        </div>)",
     "a 2 2 296 196; b 12 7 266 30; c 263 184 40 20; d 150 51 29.59375 19.59375; e 9 11 60 10; f 0 7 46 39; g 243 12 40 10"},
    {"min-width auto keeps text whole, min-width 0 and overflow hidden let it shrink",
     R"(<div id="root" style="width:120px;height:60px;flex-direction:column">
          <div id="r1" style="height:20px">
            <div id="a" style="flex-grow:1" words="1 100 10"/>
            <div id="a2" style="width:50px"/>
          </div>
          <div id="r2" style="height:20px">
            <div id="b" style="flex-grow:1;min-width:0px" words="1 100 10"/>
            <div id="b2" style="width:50px"/>
          </div>
          <div id="r3" style="height:20px">
            <div id="c" style="overflow:hidden"><div words="1 100 10"/></div>
            <div id="c2" style="width:50px"/>
          </div>
        </div>)",
     "a 0 0 100 20; a2 100 0 20 20; b 0 20 80 20; b2 80 20 40 20; c 0 40 80 20; c2 80 40 40 20; r1 0 0 120 20; r2 0 20 120 20; r3 0 40 120 20"},
    {"percentages and rem under a zoomed rem",
     R"(<div id="root" rem="20" style="width:400px;height:300px;padding:1rem">
          <div id="a" style="width:50%;height:2rem;margin-left:1rem"/>
          <div id="b" style="width:3rem;height:25%;padding:0.5rem"/>
          <div id="c" style="flex-basis:10%;height:10px"/>
        </div>)",
     "a 40 20 180 40; b 220 20 60 65; c 280 20 36 10"},
    {"nested percentages refer to each parent's content box",
     R"(<div id="root" style="width:400px;height:200px;padding:20px;flex-direction:column">
          <div id="a" style="width:50%;height:50%;padding:10px;border-width:5px">
            <div id="b" style="width:50%;height:50%">
              <div id="c" style="width:50%;height:100%"/>
            </div>
          </div>
        </div>)",
     "a 20 20 180 80; b 35 35 75 25; c 35 35 37.5 25"},
    {"negative margins pull neighbours and widen stretched items",
     R"(<div id="root" style="width:200px;height:100px;flex-direction:column">
          <div id="a" style="height:20px"/>
          <div id="b" style="height:20px;margin-top:-5px;margin-left:-10px;margin-right:-10px"/>
          <div id="r" style="height:30px">
            <div id="c" style="width:50px"/>
            <div id="d" style="width:50px;margin-left:-20px"/>
          </div>
        </div>)",
     "a 0 0 200 20; b -10 15 220 20; c 0 35 50 30; d 30 35 50 30; r 0 35 200 30"},
    {"display none removes the node from layout",
     R"(<div id="root" style="width:200px;height:20px;column-gap:10px">
          <div id="a" style="width:20px"/>
          <div id="n" style="width:50px;display:none"><div id="nn" style="width:5px"/></div>
          <div id="b" style="flex-grow:1"/>
        </div>)",
     "a 0 0 20 20; b 30 0 170 20; n 0 0 0 0; nn 0 0 0 0"},
    {"reversed directions",
     R"(<div id="root" style="width:200px;height:100px">
          <div id="r" style="width:100px;height:20px;flex-direction:row-reverse;column-gap:5px">
            <div id="a" style="width:20px;margin-right:3px"/>
            <div id="b" style="width:30px"/>
          </div>
          <div id="col" style="width:50px;flex-direction:column-reverse;justify-content:center">
            <div id="c" style="height:20px"/>
            <div id="d" style="height:10px;margin-bottom:4px"/>
          </div>
        </div>)",
     "a 77 0 20 20; b 42 0 30 20; c 100 47 50 20; col 100 0 50 100; d 100 33 50 10; r 0 0 100 20"},
    {"borders per side and padding, transparent borders take space",
     R"(<div id="root" style="width:200px;height:100px">
          <div id="a" style="border-width:1px 2px 0.5px 4px;padding:3px">
            <div id="b" style="width:10px;height:10px"/>
          </div>
          <div id="c" style="border-width:2px;flex-grow:1"/>
        </div>)",
     "a 0 0 22 100; b 7 4 10 10; c 22 0 178 100"},
    {"auto margins take the free space before justify",
     R"(<div id="root" style="width:200px;height:50px;justify-content:center">
          <div id="a" style="width:20px;height:10px"/>
          <div id="b" style="width:20px;height:10px;margin-left:auto"/>
          <div id="c" style="width:20px;height:10px;margin-top:auto;margin-bottom:auto"/>
          <div id="d" style="width:20px;height:10px;margin-top:auto"/>
        </div>)",
     "a 0 0 20 10; b 140 0 20 10; c 160 20 20 10; d 180 40 20 10"},
    {"relative insets offset the box without moving siblings",
     R"(<div id="root" style="width:200px;height:50px">
          <div id="a" style="width:20px;height:10px;left:5px;top:6px"/>
          <div id="b" style="width:20px;height:10px;right:5px;bottom:6px"/>
          <div id="c" style="width:20px;height:10px;left:10%"/>
        </div>)",
     "a 5 6 20 10; b 15 -6 20 10; c 60 0 20 10"},
    {"percentage basis in an indefinite column falls back to content",
     R"(<div id="root" style="width:200px;height:300px;align-items:flex-start">
          <div id="col" style="flex-direction:column;width:100px">
            <div id="a" style="flex-grow:1;flex-basis:0%" words="3 40 10"/>
            <div id="b" style="height:7px"/>
          </div>
        </div>)",
     "a 0 0 100 20; b 0 20 100 7; col 0 0 100 27"},
    {"window-relative min and max sizes",
     R"(<div id="root" window="1000 500" style="width:800px;height:400px;align-items:flex-start">
          <div id="a" style="width:10px;min-width:20vw;height:10px"/>
          <div id="b" style="width:500px;max-width:30vw;height:10px;max-height:1vh;flex-shrink:0"/>
          <div id="c" style="flex-grow:1;max-width:5vw;min-height:10vh"/>
        </div>)",
     "a 0 0 200 10; b 200 0 300 5; c 500 0 50 50"},
    {"aspect ratio derives the missing size",
     R"(<div id="root" style="width:200px;height:200px;align-items:flex-start">
          <div id="a" style="width:40px;aspect-ratio:2"/>
          <div id="b" style="height:30px;aspect-ratio:1/2"/>
        </div>)",
     "a 0 0 40 20; b 40 0 15 30"},
    {"fit-content inside a start-aligned column",
     R"(<div id="root" style="width:100px;height:200px;flex-direction:column;align-items:flex-start">
          <div id="a"><div id="at" words="8 20 10"/></div>
          <div id="b"><div id="bt" words="2 20 10"/></div>
          <div id="c"><div id="ct" style="flex-shrink:0" words="8 20 10"/><div id="cx" style="width:10px"/></div>
        </div>)",
     "a 0 0 100 20; at 0 0 100 20; b 0 20 40 10; bt 0 20 40 10; c 0 30 100 10; ct 0 30 160 10; cx 160 30 0 10"},
    {"wrapped lines grow and shrink on their own",
     R"(<div id="root" style="width:200px;height:100px;flex-wrap:wrap;align-items:center;column-gap:10px">
          <div id="a" style="width:80px;height:10px;flex-grow:1"/>
          <div id="b" style="width:80px;height:30px;flex-grow:3"/>
          <div id="c" style="width:150px;height:20px;flex-grow:1"/>
          <div id="d" style="width:250px;height:20px"/>
        </div>)",
     "a 0 15 87.5 10; b 97.5 5 102.5 30; c 0 45 200 20; d 0 75 200 20"},
    {"column wrap fills columns top to bottom",
     R"(<div id="root" style="width:200px;height:100px;flex-direction:column;flex-wrap:wrap;row-gap:10px;column-gap:6px;align-content:flex-start">
          <div id="a" style="width:30px;height:40px"/>
          <div id="b" style="width:50px;height:40px"/>
          <div id="c" style="width:20px;height:40px"/>
          <div id="d" style="height:40px" words="2 20 10"/>
        </div>)",
     "a 0 0 30 40; b 0 50 50 40; c 56 0 20 40; d 56 50 40 40"},
    {"text shrinks and wraps in a row, growing taller",
     R"(<div id="root" style="width:100px;height:100px;align-items:flex-start">
          <div id="t" words="6 20 10"/>
          <div id="u" words="3 20 10"/>
        </div>)",
     "t 0 0 66.6640625 20; u 66.6640625 0 33.3359375 30"},
    {"min-width 0 with basis 0 truncates long text evenly",
     R"(<div id="root" style="width:100px;height:20px">
          <div id="a" style="flex-grow:1;flex-basis:0px;min-width:0px"><div words="1 300 10"/></div>
          <div id="b" style="flex-grow:1;flex-basis:0px;min-width:0px"><div words="1 30 10"/></div>
          <div id="c" style="width:20px;flex-shrink:0"/>
        </div>)",
     "a 0 0 40 20; b 40 0 40 20; c 80 0 20 20"},
    {"min and max heights in a shrinking column",
     R"(<div id="root" style="width:50px;height:100px;flex-direction:column">
          <div id="a" style="height:80px;min-height:60px"/>
          <div id="b" style="height:80px;max-height:30px"/>
          <div id="c" style="flex-grow:1;min-height:10px"/>
        </div>)",
     "a 0 0 50 60; b 0 60 50 30; c 0 90 50 10"},
    {"percent padding and margins refer to the parent's width",
     R"(<div id="root" style="width:200px;height:100px;align-items:flex-start">
          <div id="a" style="padding:5%;margin-top:10%"><div id="b" style="width:10px;height:10px"/></div>
        </div>)",
     "a 0 20 30 30; b 10 30 10 10"},
    {"half-pixel borders",
     R"(<div id="root" style="width:100px;height:100px;align-items:flex-start">
          <div id="a" style="border-width:0.5px;flex-direction:column"><div id="b" style="width:10px;height:10px"/><div id="c" style="width:10px;height:10px;border-width:0 0 0.5px 0"/></div>
          <div id="d" style="border-width:1px 0.5px"/>
        </div>)",
     "a 0 0 11 21; b 0.5 0.5 10 10; c 0.5 10.5 10 10; d 11 0 1 2"},
    {"auto margins centre in a column",
     R"(<div id="root" style="width:100px;height:100px;flex-direction:column">
          <div id="a" style="width:40px;height:20px;margin:auto"/>
          <div id="b" style="width:40px;height:20px;margin-left:auto"/>
          <div id="c" style="height:10px;margin-top:auto"/>
        </div>)",
     "a 30 16.6640625 40 20; b 60 53.3359375 40 20; c 0 90 100 10"},
    {"gaps with space-between and a wrapped baseline row",
     R"(<div id="root" style="width:120px;height:100px;flex-wrap:wrap;justify-content:space-between;align-items:baseline;column-gap:10px;row-gap:6px;align-content:flex-start">
          <div id="a" words="1 40 20"/>
          <div id="b" style="padding-top:5px" words="1 40 10"/>
          <div id="c" words="1 40 8"/>
          <div id="d" style="width:30px;height:6px"/>
        </div>)",
     "a 0 0 40 20; b 80 5 40 15; c 0 26 40 8; d 90 28 30 6"},
    {"stretched items with percentage children",
     R"(<div id="root" style="width:200px;height:80px">
          <div id="a" style="width:100px;flex-direction:column">
            <div id="b" style="height:50%;width:50%"/>
            <div id="c" style="flex-grow:1"><div id="d" style="width:50%;height:100%"/></div>
          </div>
        </div>)",
     "a 0 0 100 80; b 0 0 50 40; c 0 40 100 40; d 0 40 50 40"},
    {"absolute children centred by auto insets fall back to the content start",
     R"(<div id="root" style="width:100px;height:100px;padding:7px 5px">
          <div id="a" style="position:absolute;width:20px;height:20px"/>
          <div id="b" style="position:absolute;top:10px;width:50%;height:10px;margin-left:3px"/>
          <div id="c" style="position:absolute;bottom:0px;right:0px;min-width:30px;max-height:5px" words="1 10 10"/>
        </div>)",
     "a 5 7 20 20; b 8 10 50 10; c 70 95 30 5"},
    {"shrink with padding uses the inner basis",
     R"(<div id="root" style="width:100px;height:20px">
          <div id="a" style="width:100px;padding-left:40px"/>
          <div id="b" style="width:100px"/>
        </div>)",
     "a 0 0 62.5 20; b 62.5 0 37.5 20"},
    {"a grower's max hands space back, then a min takes it",
     R"(<div id="root" style="width:500px;height:20px">
          <div id="a" style="flex-grow:1;flex-basis:100px;max-width:120px"/>
          <div id="b" style="flex-grow:1;flex-basis:100px"/>
          <div id="c" style="flex-grow:4;flex-basis:0px;min-width:50px;max-width:150px"/>
        </div>)",
     "a 0 0 120 20; b 120 0 230 20; c 350 0 150 20"},
    {"fractional grow factors below one leave space unused",
     R"(<div id="root" style="width:200px;height:20px">
          <div id="a" style="width:40px;flex-grow:0.25"/>
          <div id="b" style="width:40px;flex-grow:0.25"/>
        </div>)",
     "a 0 0 70 20; b 70 0 70 20"},
    {"rem insets, gaps and borders under zoom",
     R"(<div id="root" rem="24" style="width:20rem;height:10rem;column-gap:0.5rem;padding:0.25rem">
          <div id="a" style="width:2rem;border-width:3px"/>
          <div id="b" style="flex-grow:1;min-width:1rem"/>
          <div id="c" style="position:absolute;right:1rem;top:0.5rem;width:25%;height:1rem"/>
        </div>)",
     "a 6 6 48 228; b 66 6 408 228; c 336 12 120 24"},
    {"absolute children without insets sit where a lone item would",
     R"(<div id="root" style="width:200px;height:100px;flex-direction:column">
          <div id="p1" style="height:50px;padding:5px;justify-content:center;align-items:flex-end">
            <div id="a" style="position:absolute;width:20px;height:10px;margin-left:4px"/>
            <div id="b" style="position:absolute;left:3px;width:20px;height:10px"/>
          </div>
          <div id="p2" style="height:50px;flex-direction:row-reverse;align-items:center;justify-content:space-between">
            <div id="c" style="position:absolute;width:20px;height:10px"/>
            <div id="d" style="position:absolute;width:20px;height:10px;align-self:flex-start;bottom:0px"/>
          </div>
        </div>)",
     "a 92 35 20 10; b 3 35 20 10; c 180 70 20 10; d 180 90 20 10; p1 0 0 200 50; p2 0 50 200 50"},
    {"truncation needs min-width 0 down the chain",
     R"(<div id="root" style="width:150px;height:60px;flex-direction:column">
          <div id="r1" style="height:20px">
            <div id="a" style="flex-grow:1;min-width:0px"><div id="at" words="10 20 10" nowrap="1"/></div>
            <div id="a2" style="width:30px;flex-shrink:0"/>
          </div>
          <div id="r2" style="height:20px">
            <div id="b" style="flex-grow:1;min-width:0px"><div id="bt" style="min-width:0px" words="10 20 10" nowrap="1"/></div>
            <div id="b2" style="width:30px;flex-shrink:0"/>
          </div>
          <div id="r3" style="height:20px">
            <div id="c" style="flex-grow:1"><div id="ct" style="min-width:0px" words="10 20 10" nowrap="1"/></div>
            <div id="c2" style="width:30px;flex-shrink:0"/>
          </div>
        </div>)",
     "a 0 0 120 20; a2 120 0 30 20; at 0 0 200 20; b 0 20 120 20; b2 120 20 30 20; bt 0 20 120 20; c 0 40 200 20; c2 200 40 30 20; ct 0 40 200 20; r1 0 0 150 20; r2 0 20 150 20; r3 0 40 150 20"},
    {"a wrapping column inside a shrinking row item gets taller",
     R"(<div id="root" style="width:100px;height:100px;align-items:flex-start">
          <div id="a" style="flex-direction:column;padding:2px"><div id="at" words="8 20 10"/></div>
          <div id="b" style="width:30px;height:5px;flex-shrink:0"/>
        </div>)",
     "a 0 0 70 34; at 2 2 66 30; b 70 0 30 5"},
    {"a pill with padding lines up with plain text",
     R"(<div id="root" style="width:300px;height:40px;align-items:baseline;column-gap:4px">
          <div id="label" words="1 40 14"/>
          <div id="pill" style="padding:2px 6px;border-width:1px;align-items:center"><div id="dot" style="width:6px;height:6px"/><div id="pt" words="1 30 10"/></div>
          <div id="icon" style="width:12px;height:12px"/>
        </div>)",
     "dot 51 8 6 6; icon 98 2 12 12; label 0 0 40 14; pill 44 3 50 16; pt 57 6 30 10"},
    {"percent heights inside a flexed column item",
     R"(<div id="root" style="width:100px;height:200px;flex-direction:column">
          <div id="top" style="height:50px"/>
          <div id="a" style="flex-grow:1;flex-direction:column"><div id="b" style="height:50%"/><div id="c" style="height:10px"/></div>
        </div>)",
     "a 0 50 100 150; b 0 50 100 75; c 0 125 100 10; top 0 0 100 50"},
    {"a workbench window: bars, panes, a scrolling table and an overlay",
     R"(<div id="root" window="1000 600" rem="20" style="width:100%;height:100%;flex-direction:column">
          <div id="top" style="height:2rem;align-items:center;padding:0 0.5rem;column-gap:0.25rem;flex-shrink:0">
            <div id="logo" style="width:1rem;height:1rem"/>
            <div id="title" style="flex-grow:1;min-width:0px;overflow:hidden"><div words="30 10 14" nowrap="1"/></div>
            <div id="btn" style="padding:0.2rem 0.5rem;border-width:1px" words="1 40 14"/>
          </div>
          <div id="body" style="flex-grow:1;min-height:0px;padding:0 6px 6px 6px">
            <div id="side" style="width:12rem;flex-shrink:0;overflow:hidden;flex-direction:column;row-gap:4px">
              <div id="s1" style="height:1.5rem"/><div id="s2" style="height:1.5rem"/>
            </div>
            <div id="main" style="flex-grow:1;min-width:0px;flex-direction:column">
              <div id="head" style="height:1.6rem;border-width:0 0 1px 0"/>
              <div id="list" style="flex-grow:1;min-height:0px;overflow-y:scroll;flex-direction:column">
                <div id="row1" style="height:1.8rem;flex-shrink:0;align-items:center"><div id="c1" style="flex-grow:1;flex-basis:0%;min-width:0px" words="3 30 14"/><div id="c2" style="width:6rem" words="1 50 14"/></div>
                <div id="row2" style="height:1.8rem;flex-shrink:0"/>
              </div>
            </div>
            <div id="insp" style="width:30%;max-width:16rem;flex-shrink:0;border-width:0 0 0 1px"/>
          </div>
          <div id="scrim" style="position:absolute;left:0px;top:0px;right:0px;bottom:0px"/>
          <div id="toast" style="position:absolute;right:1rem;bottom:1rem;width:15rem;padding:0.5rem" words="12 20 14"/>
        </div>)",
     "body 0 40 1000 560; btn 928 8 62 24; c1 246 83 331.6015625 14; c2 577.6015625 83 120 14; head 246 40 451.6015625 32; insp 697.6015625 40 296.3984375 554; list 246 72 451.6015625 522; logo 10 10 20 20; main 246 40 451.6015625 554; row1 246 72 451.6015625 36; row2 246 108 451.6015625 36; s1 6 40 240 30; s2 6 74 240 30; scrim 0 0 1000 600; side 6 40 240 554; title 35 13 888 14; toast 680 546 300 34; top 0 0 1000 40"},
    {"auto margins centre an absolute box between its insets",
     R"(<div id="root" style="width:200px;height:100px;padding:10px">
          <div id="a" style="position:absolute;left:0px;right:0px;top:0px;bottom:0px;width:50px;height:20px;margin:auto"/>
          <div id="b" style="position:absolute;left:10px;right:10px;top:5px;width:40px;height:10px;margin-left:auto"/>
          <div id="c" style="position:absolute;left:0px;right:0px;top:0px;bottom:0px;width:300px;height:150px;margin:auto"/>
        </div>)",
     "a 75 40 50 20; b 150 5 40 10; c 0 -25 300 150"},
    {"content-sized rows sum what their items ask for",
     R"(<div id="root" style="width:500px;height:100px;flex-direction:column;align-items:flex-start">
          <div id="r1"><div id="a" style="flex-basis:20px" words="4 11 10"/></div>
          <div id="r2"><div id="b" style="flex-basis:20px;flex-grow:1" words="4 11 10"/><div id="c" style="flex-basis:20px;flex-grow:3" words="4 11 10"/></div>
          <div id="r3"><div id="d" style="flex-basis:80px;flex-shrink:0" words="4 11 10"/><div id="e" style="flex-basis:0%;flex-grow:1" words="2 11 10"/></div>
          <div id="r4"><div id="f" style="flex-basis:80px" words="4 11 10"/></div>
        </div>)",
     "a 0 0 20 40; b 0 40 32 20; c 32 40 56 20; d 0 60 80 10; e 80 60 22 10; f 0 70 44 10; r1 0 0 20 40; r2 0 40 88 20; r3 0 60 102 10; r4 0 70 44 10"},
    {"overflowing lines ignore auto margins and space distribution",
     R"(<div id="root" style="width:100px;height:100px;flex-direction:column">
          <div id="r1" style="height:20px;justify-content:center"><div id="a" style="width:80px;flex-shrink:0;margin-left:auto"/><div id="b" style="width:40px;flex-shrink:0"/></div>
          <div id="r2" style="height:20px;justify-content:space-around"><div id="c" style="width:130px;flex-shrink:0"/></div>
          <div id="r3" style="height:20px;justify-content:space-evenly"><div id="d" style="width:60px;flex-shrink:0"/><div id="e" style="width:60px;flex-shrink:0"/></div>
        </div>)",
     "a -10 0 80 20; b 70 0 40 20; c 0 20 130 20; d 0 40 60 20; e 60 40 60 20; r1 0 0 100 20; r2 0 20 100 20; r3 0 40 100 20"},
    {"auto cross margins keep an item out of baseline alignment",
     R"(<div id="root" style="width:200px;height:60px;align-items:baseline">
          <div id="a" style="height:40px;width:10px;margin-top:auto;margin-bottom:auto"/>
          <div id="b" words="1 20 10"/>
          <div id="c" style="padding-top:6px" words="1 20 10"/>
        </div>)",
     "a 0 10 10 40; b 10 6 20 10; c 30 0 20 16"},
    {"auto heights never wrap a column, whatever the height on offer",
     R"(<div id="root" style="width:200px;height:50px;align-items:flex-start">
          <div id="col" style="flex-direction:column;flex-wrap:wrap;column-gap:5px">
            <div id="a" style="width:20px;height:40px"/><div id="b" style="width:20px;height:40px"/>
          </div>
        </div>)",
     "a 0 0 20 40; b 0 40 20 40; col 0 0 20 80"},
    {"an explicit align-self packs an absolute box between top and bottom",
     R"(<div id="root" style="width:100px;height:100px">
          <div id="a" style="position:absolute;top:10px;bottom:10px;left:0px;align-self:center" words="2 20 10"/>
          <div id="b" style="position:absolute;top:10px;bottom:10px;left:50px;align-self:flex-end;width:10px;height:20px"/>
          <div id="c" style="position:absolute;top:10px;bottom:10px;left:70px;width:10px"/>
        </div>)",
     "a 0 45 40 10; b 50 70 10 20; c 70 10 10 80"},
    {"reversed overflowing lines fall back to the writing start",
     R"(<div id="root" style="width:100px;height:60px;flex-direction:column">
          <div id="r1" style="height:20px;flex-direction:row-reverse;justify-content:space-evenly"><div id="a" style="width:150px;flex-shrink:0"/></div>
          <div id="r2" style="height:20px;flex-direction:row-reverse;justify-content:space-between"><div id="b" style="width:150px;flex-shrink:0"/></div>
          <div id="r3" style="height:20px;flex-direction:row-reverse"><div id="c" style="width:60px"/><div id="d" style="width:60px;margin-left:auto"/></div>
        </div>)",
     "a 0 0 150 20; b -50 20 150 20; c 50 40 50 20; d 0 40 50 20; r1 0 0 100 20; r2 0 20 100 20; r3 0 40 100 20"},
};

// Writes the bounds of the named nodes in the same notation as the expectations, so that both can
// be compared side by side or the output pasted into a row. It covers every id the markup reports,
// not just the listed ones, which shows where a wrong box got its position from. Call it after the
// layout has been computed, and with the engine that the markup was built into, because the ids
// are handles of that engine.
std::string describe(const LayoutEngine& engine, const test::Markup& mk) {
    // The stream keeps its default of six significant digits, so 451.6015625 is printed as
    // 451.602. The difference is far below the 0.02 that the test allows, so printed values can
    // still serve as expectations, but they are not the exact floats.
    std::ostringstream out;
    // The order of the output is whatever order the markup hands its ids out in. Nothing depends
    // on it when the text is read back, since the test looks up each entry by its name.
    for (const auto& [name, id] : mk.ids()) {
        // The test reads its boxes through this same call, so the dump shows the values that were
        // compared, apart from the rounding done by the stream. Nodes under display none are asked
        // for as well; the table expects zeros for them.
        Bounds b = engine.bounds(id);
        // The field order x, y, width, height and the semicolon must stay in step with the parsing
        // in the test below. The last entry also gets a separator, which leaves a lone blank piece
        // at the end when the text is split again; the parser skips it.
        out << name << " " << b.origin.x << " " << b.origin.y << " " << b.size.width << " " << b.size.height << "; ";
    }
    return out.str();
}

// Runs each row through the same steps: build the markup into an engine, compute the layout, split
// the expectation into entries and compare the boxes one by one. Mismatches are reported without
// ending the test, so a single run shows all the boxes and all the rows affected by a change in
// the engine. A fatal assertion inside the loop would hide the rows after the first bad one.
TEST(FlexLayout, MatchesBrowserBounds) {
    for (const auto& c : kCases) {
        // The trace lasts until the end of this iteration and adds the row's name to the failures
        // raised within it. It stands before the build so that a failure reported while the markup
        // is being read carries the name too. Without it a message would only say something like
        // "a: got ...", which fits dozens of rows.
        SCOPED_TRACE(c.name);
        // A new engine for each row keeps nodes and computed bounds of earlier rows out of this
        // one. It is declared before the markup and lives through the whole iteration, since both
        // the comparison and the dump ask it for bounds.
        LayoutEngine engine;
        // Also new for each row, because it holds the names, the window size and the rem size. The
        // rows reuse "root", "a" and "b" throughout, and a rem of 20 or 24 set by one row must not
        // reach the next, whose pixels may have been worked out with another size.
        test::Markup mk;
        // Creates the nodes in the engine and records which id belongs to which name. This has to
        // come before the layout call not only for the root: the window and rem attributes are
        // written in the markup, so the two values passed on the next line can reflect them only
        // once the markup has been read.
        LayoutId root = mk.build(engine, c.markup);
        // The window size is a separate input from the root's own size. In the row with window
        // "1000 500" the root is 800 by 400, yet 20vw gives 200, 1vh gives 5 and 10vh gives 50.
        // The rem size scales lengths in the same way: with 20, a root padding of 1rem plus a left
        // margin of 1rem puts "a" at x 40. The bounds read below are the result of this call, so
        // it must precede them.
        engine.compute_layout(root, mk.window, mk.rem_size);
        // The stream works on its own copy of the text, so the table stays untouched and can be
        // read again for the check at the end of the iteration.
        std::istringstream in(c.expect);
        // Holds one piece between semicolons, replaced on each turn of the loop. Pieces after the
        // first begin with the blank that follows the semicolon, as in " b 120 0 180 50"; that
        // does no harm, as formatted extraction skips leading white space.
        std::string entry;
        // Remembers whether any box of this row was off, so that the complete dump is printed once
        // after all entries instead of once for each wrong box. It starts afresh for every row; a
        // failure in one row does not trigger dumps for the following ones.
        bool ok = true;
        // The last entry needs no semicolon: getline also returns the text that runs up to the end
        // of the string. "a 0 0 120 50; b 120 0 180 50" therefore gives two pieces, and an empty
        // expectation gives none, in which case the body never runs.
        while (std::getline(in, entry, ';')) {
            // A stream of its own for each entry confines the reading to that piece. Numbers
            // cannot be taken from the next entry, and the end-of-input state reached after the
            // height does not carry over to the stream that supplies the remaining entries.
            std::istringstream e(entry);
            // Read up to the next white space, so ids used in the table must not contain blanks or
            // semicolons. They are matched by name against the markup, which is why entries can be
            // listed in any order.
            std::string id;
            Bounds want;
            // Skips a piece without any text, such as the blank left after a closing "; " when
            // output of describe has been pasted into a row. Without this check such a piece would
            // go on to a lookup with an empty name.
            if (!(e >> id)) continue;
            // Each entry has to supply all four numbers in this order. Negative and fractional
            // values are ordinary input: "m -15 50 130 10" is an item of 130 centred in 100, so it
            // starts at (100 - 130) / 2.
            e >> want.origin.x >> want.origin.y >> want.size.width >> want.size.height;
            // The name must be an id from the same row's markup. This includes nodes that take no
            // part in layout: the display none row lists "n" and its child "nn" with four zeros,
            // so the engine has to answer for hidden nodes and for those below them.
            Bounds got = engine.bounds(mk.id(id));
            // The tolerance is absolute, in pixels, and applies to each of the four values
            // separately. It is there because the reference numbers are rounded to small binary
            // fractions: 10% of 296 is 29.6 but the table says 29.59375, and two thirds of 100
            // appears as 66.6640625. Both are less than 0.01 away, while a half-pixel border that
            // is lost or doubled is still caught. Because the test asks for "less than", a NaN in
            // any value compares false and counts as a mismatch.
            bool match = std::abs(got.origin.x - want.origin.x) < 0.02f && std::abs(got.origin.y - want.origin.y) < 0.02f &&
                         std::abs(got.size.width - want.size.width) < 0.02f &&
                         std::abs(got.size.height - want.size.height) < 0.02f;
            // Only boxes that differ produce output, so a passing row is silent. The loop
            // continues afterwards, because a single wrong size usually moves the siblings as well
            // and seeing them together makes the cause easier to find.
            if (!match) {
                ok = false;
                // Prints all four values on both sides even if just one is off, since the pattern
                // tells the cases apart: a wrong width with a correct x points at sizing, a wrong
                // x with correct sizes at alignment, margins or an earlier sibling. The id is part
                // of the message because the trace names only the row.
                ADD_FAILURE() << id << ": got " << got.origin.x << " " << got.origin.y << " " << got.size.width << " "
                              << got.size.height << ", want " << want.origin.x << " " << want.origin.y << " "
                              << want.size.width << " " << want.size.height;
            }
        }
        // An empty expectation gives the loop nothing to compare and would otherwise pass
        // unnoticed, so it counts as a failure here. This also helps when writing a new row: with
        // the expectation left as an empty string, the test prints the engine's bounds in table
        // notation. Those are what the engine does at present, not proof that it is right, so
        // compare them with the browser's numbers before putting them in the table.
        if (!ok || std::string_view(c.expect).empty()) ADD_FAILURE() << "actual: " << describe(engine, mk);
    }
}

}  // namespace
}  // namespace kelmo::gui
