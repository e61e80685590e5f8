// Our forms runtime: stored pictures, building a window from its description,
// and how the picture area turns Qt's events into the program's.
#include "scripted_runtime.h"
#include "zivozada_description.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Frames a JPEG as the holders store it: a 32-bit little-endian length equal to the JPEG size plus
// 8, four tag bytes, the JPEG size again, then the JPEG itself. A 4-byte JPEG gives 16 bytes with
// fields 12 and 4.
std::vector<unsigned char> storedPicture(const std::vector<unsigned char>& jpeg)
{
    std::vector<unsigned char> stored;
    stored.reserve(jpeg.size() + 12);
    // Writes the least significant byte first.
    auto put32 = [&](std::uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8)
            stored.push_back(static_cast<unsigned char>(value >> shift));
    };
    put32(static_cast<std::uint32_t>(jpeg.size() + 8));
    for (unsigned char tag : {'l', 't', '\0', '\0'})
        stored.push_back(tag);
    put32(static_cast<std::uint32_t>(jpeg.size()));
    for (unsigned char byte : jpeg)
        stored.push_back(byte);
    return stored;
}

// The stored picture of frame `frame`, as its holder carries it.
std::vector<unsigned char> realStoredPicture(int frame)
{
    // Frames count from 0 and holders from Image1, so frame 12 is Image13.
    const std::string name = "Image" + std::to_string(frame + 1);
    for (const forms::ImageDescription& holder : zivozadaDescription().images) {
        if (holder.name == name)
            return {holder.storedPicture.begin(), holder.storedPicture.end()};
    }
    // A missing holder fails the test but returns an empty picture, so the caller can go on.
    ADD_FAILURE() << "no holder " << name;
    return {};
}

TEST(StoredPicture, FramingFaultsAreNamed)
{
    // The real picture must pass first, so that in each case below the named fault is what gets it
    // refused.
    const std::vector<unsigned char> good = realStoredPicture(0);
    std::string error;
    ASSERT_FALSE(forms::jpegOfStoredPicture(good, error).empty()) << error;

    struct FramingCase {
        const char* fault;
        std::vector<unsigned char> bytes;
        const char* message;
    };
    // Each case changes its own copy of the good picture.
    auto with = [&](auto change) {
        std::vector<unsigned char> bytes = good;
        change(bytes);
        return bytes;
    };
    // The short header has six bytes, and the wrong tag alters the second tag byte. Flipping the
    // low bit of the first field breaks length = count + 8. Adding 1 to the second byte of both
    // fields raises each by 256, which keeps their relation but claims more bytes than follow. The
    // last two cases are framed correctly but lack the JPEG start-of-image or end-of-image marker.
    const FramingCase cases[] = {
        {"short header", {8, 0, 0, 0, 'l', 't'}, "shorter than"},
        {"wrong tag", with([](auto& b) { b[5] = 'T'; }), "tag"},
        {"length not count + 8", with([](auto& b) { b[0] ^= 1; }), "is not the JPEG byte count"},
        {"count and length both too big", with([](auto& b) { b[1] += 1; b[9] += 1; }), "does not match"},
        {"trailing byte", with([](auto& b) { b.push_back(0); }), "does not match"},
        {"no start of image", storedPicture({0xFF, 0xD9, 0xFF, 0xD9}), "FF D8"},
        {"no end of image", storedPicture({0xFF, 0xD8, 0xFF, 0xD8}), "FF D9"},
    };
    for (const FramingCase& c : cases) {
        // Cleared each time, so a message left by an earlier case cannot satisfy the check.
        error.clear();
        EXPECT_TRUE(forms::jpegOfStoredPicture(c.bytes, error).empty()) << c.fault;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.fault << ": " << error;
    }
}

TEST(StoredPicture, EveryBuiltInPictureDecodesToAFullFrame)
{
    // Every built-in holder is unframed and decoded, and each must be 1000 by 600 pixels.
    for (const forms::ImageDescription& holder : zivozadaDescription().images) {
        std::string error;
        const auto jpeg = forms::jpegOfStoredPicture(holder.storedPicture, error);
        ASSERT_FALSE(jpeg.empty()) << holder.name << ": " << error;
        const forms::PictureRef picture = forms::decodeJpeg(jpeg, error);
        ASSERT_TRUE(picture) << holder.name << ": " << error;
        EXPECT_EQ(picture->width(), 1000);
        EXPECT_EQ(picture->height(), 600);
    }
}

// A copy of the real description with one holder's picture replaced.
class BrokenDescription : public testing::Test {
protected:
    // Members initialise in declaration order, so images is copied before description; each test
    // replaces one entry and puts the whole vector back into description.
    std::vector<forms::ImageDescription> images{zivozadaDescription().images.begin(),
                                                zivozadaDescription().images.end()};
    forms::FormDescription description = zivozadaDescription();

    void expectRefused(std::span<const unsigned char> stored, const char* why)
    {
        images[7].storedPicture = stored; // Image13
        description.images = images;
        // Any exception other than ErrorRaised escapes and fails the test.
        try {
            // Refused by the window's creation, or at the latest when the holder is asked.
            forms::Form form(description);
            // Asking for the picture forces decoding in case the window's creation did not look at
            // the stream.
            form.image("Image13").picture();
            ADD_FAILURE() << "accepted a picture with " << why;
        } catch (const ErrorRaised& error) {
            EXPECT_EQ(error.number, forms::errors::invalidPicture.number);
            EXPECT_NE(error.detail.find("Image13"), std::string::npos) << error.detail;
        }
    }
};

TEST_F(BrokenDescription, BadFramingIsRefusedNamingTheHolder)
{
    std::vector<unsigned char> bytes = realStoredPicture(12);
    // Byte 4 is the first tag byte.
    bytes[4] = 'L';
    expectRefused(bytes, "a wrong tag");
}

TEST_F(BrokenDescription, UndecodableStreamIsRefusedNamingTheHolder)
{
    std::vector<unsigned char> bytes = realStoredPicture(12);
    // Half the bytes plus an end marker still carry the old length fields. The 12-byte header is
    // therefore stripped and the rest framed again, so only the stream itself is wrong.
    bytes.resize(bytes.size() / 2);
    bytes.push_back(0xFF);
    bytes.push_back(0xD9);
    const auto fixed = storedPicture({bytes.begin() + 12, bytes.end()});
    expectRefused(fixed, "a truncated stream");
    // The right start and end markers with nothing decodable between them.
    expectRefused(storedPicture({0xFF, 0xD8, 0x12, 0x34, 0xFF, 0xD9}), "garbage");
}

TEST(FormFromDescription, WindowAndPictureAreaTakeTheirSizesAndTitle)
{
    Zivozada window;
    // The window's size is fixed, its minimum equal to its maximum, while the picture area is 768
    // pixels tall, taller than the window.
    EXPECT_EQ(window.size(), QSize(1003, 600));
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    const QString title = window.windowTitle();
    EXPECT_EQ(title.size(), 178);
    EXPECT_TRUE(title.startsWith(QString(8, u' ') + "Quorix vs Drel" + QString(9, u' ') + "For symmetrical"));
    EXPECT_TRUE(title.endsWith("mouse" + QString(6, u' ') + "ESC to Quit"));
    forms::PictureBox& area = window.pictureBox("Picture1");
    EXPECT_EQ(area.geometry(), QRect(0, 0, 1003, 768));
    EXPECT_EQ(area.picture(), nullptr);
    // window.images() starts at Image18 and ends at Image19, so it is not in numeric order.
    EXPECT_EQ(window.images().front().name(), "Image18");
    EXPECT_EQ(window.images().back().name(), "Image19");
    // An unknown holder name throws rather than yielding an empty holder.
    EXPECT_THROW(window.image("Image25"), ErrorRaised);
}

// Qt's offscreen platform offers the X11 interface with no connection behind
// it: showing must not take that for X.
TEST(FormFromDescription, ShowsOnAPlatformWithoutX)
{
    Zivozada window;
    window.showCentred();
    EXPECT_TRUE(window.isVisible());
}

TEST(PictureArea, UserScaleMapsPixelsOverTheWholeArea)
{
    Zivozada window;
    forms::PictureBox& area = window.pictureBox("Picture1");
    EXPECT_EQ(area.userX(0), 0.0f);
    EXPECT_FLOAT_EQ(area.userX(1003), 14.88283f);
    EXPECT_FLOAT_EQ(area.userY(768), 29.84375f);
    EXPECT_NEAR(area.userX(1), 0.014838, 1e-6);
    EXPECT_NEAR(area.userY(1), 0.038859, 1e-6);
    EXPECT_NEAR(area.userY(600), 23.3154, 1e-4);
    EXPECT_LT(area.userX(-5), 0.0f);
}

// Records what the picture area raises.
class AreaEvents : public testing::Test {
protected:
    Zivozada window;
    // Bound after window is built, since members initialise in declaration order.
    forms::PictureBox& area = window.pictureBox("Picture1");
    std::vector<std::string> raised;

    void SetUp() override
    {
        // Each handler records its event as text, so a test compares the whole sequence at once.
        area.onClick = [this] { raised.push_back("Click"); };
        area.onDblClick = [this] { raised.push_back("DblClick"); };
        area.onKeyPress = [this](std::int16_t& code) { raised.push_back("KeyPress " + std::to_string(code)); };
        area.onMouseMove = [this](std::int16_t&, std::int16_t&, float& x, float& y) {
            raised.push_back("MouseMove " + std::to_string(x) + " " + std::to_string(y));
        };
    }
    void key(Qt::Key key, const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        // sendEvent delivers at once, so raised holds the result when this returns.
        QCoreApplication::sendEvent(&area, &event);
    }
    void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button = Qt::LeftButton)
    {
        // After a release, and during a move, no button is held; a press or double click holds its
        // own button.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease || type == QEvent::MouseMove
                                          ? Qt::MouseButtons{}
                                          : Qt::MouseButtons{button};
        QMouseEvent event(type, at, area.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : button,
                          held, Qt::NoModifier);
        QCoreApplication::sendEvent(&area, &event);
    }
};

TEST_F(AreaEvents, TypedCharactersArriveAsTheirCodes)
{
    // Codes follow the typed character, not the key or its modifiers, so the keypad plus gives 43.
    // Keys that type nothing, such as Shift and Left, raise no event.
    key(Qt::Key_Escape, QString(QChar(27)));
    key(Qt::Key_Comma, ",");
    key(Qt::Key_Plus, "+", Qt::KeypadModifier);
    key(Qt::Key_Asterisk, "*", Qt::ShiftModifier);
    key(Qt::Key_Shift, "", Qt::ShiftModifier); // types nothing
    key(Qt::Key_Left, "");
    key(Qt::Key_Tab, "\t");
    const std::vector<std::string> expected{"KeyPress 27", "KeyPress 44", "KeyPress 43", "KeyPress 42",
                                            "KeyPress 9"};
    EXPECT_EQ(raised, expected);
}

TEST_F(AreaEvents, DoubleClickGivesClickThenDblClickAndNoSecondClick)
{
    const QPointF at(400, 300);
    mouse(QEvent::MouseButtonPress, at);
    mouse(QEvent::MouseButtonRelease, at);
    mouse(QEvent::MouseButtonDblClick, at);
    mouse(QEvent::MouseButtonRelease, at);
    mouse(QEvent::MouseButtonPress, at);
    mouse(QEvent::MouseButtonRelease, at);
    const std::vector<std::string> expected{"Click", "DblClick", "Click"};
    EXPECT_EQ(raised, expected);
}

TEST_F(AreaEvents, OnlyALeftClickReleasedOverTheWindowIsAClick)
{
    mouse(QEvent::MouseButtonPress, {10, 10}, Qt::RightButton);
    mouse(QEvent::MouseButtonRelease, {10, 10}, Qt::RightButton);
    mouse(QEvent::MouseButtonPress, {10, 10});
    mouse(QEvent::MouseButtonRelease, {10, 700}); // below the window
    mouse(QEvent::MouseButtonRelease, {10, 10});  // no press before it
    EXPECT_TRUE(raised.empty());
}

TEST_F(AreaEvents, MovementsArriveInUserScaleAlsoOutside)
{
    // X = p * 14.88283 / 1003 and Y = q * 29.84375 / 768, worked out by hand.
    struct Place {
        QPointF pixel;
        double x, y;
    };
    // For example, 1002 * 14.88283 / 1003 gives 14.867991, and 599 * 29.84375 / 768 gives
    // 23.276571.
    const Place places[] = {
        {{0, 0}, 0.0, 0.0},
        {{1002, 599}, 14.867991, 23.276571}, // the last pixel of the window
        {{-17, 650}, -0.252251, 25.258382},  // left of and below it, a button held
        {{501, -40}, 7.433996, -1.554362},   // above it
    };
    std::vector<std::pair<float, float>> moves;
    area.onMouseMove = [&](std::int16_t&, std::int16_t&, float& x, float& y) { moves.emplace_back(x, y); };
    for (const Place& place : places)
        mouse(QEvent::MouseMove, place.pixel);
    // An assertion, so a missing move stops the test before the loop below reads past the end of
    // moves.
    ASSERT_EQ(moves.size(), std::size(places));
    for (std::size_t i = 0; i < moves.size(); ++i) {
        EXPECT_NEAR(moves[i].first, places[i].x, 1e-5) << "at pixel " << places[i].pixel.x();
        EXPECT_NEAR(moves[i].second, places[i].y, 1e-5) << "at pixel " << places[i].pixel.y();
    }
}

// The picture area with its key handling open to a test, so that what the
// handlers raise unwinds through our code alone.
class TypingArea : public forms::PictureBox {
public:
    TypingArea() : PictureBox(nullptr, {0.0f, 0.0f, 1.0f, 1.0f}) {}
    // One key event whose text holds several characters, as an input method
    // or a compose sequence commits them.
    void type(const QString& text)
    {
        QKeyEvent event(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
        // Called directly rather than through sendEvent, so an exception from a handler reaches
        // the test.
        keyPressEvent(&event);
    }
};

TEST(KeyEventText, EachCharacterIsOneKeyPressInOrderAndEscapeEndsBeforeTheRest)
{
    struct TextCase {
        QString text;
        std::vector<std::int16_t> raised;
        bool ends;
        Cell n; // the command the characters raised before any end left
    };
    const QString escape(QChar(27));
    // Each character is raised in order: ",a-é" stores 3, keeps it through a, ends at -1 after '-'
    // and keeps -1 through é. An escape raises 27 and ends the program, and the characters after
    // it are never raised, so "," then escape leaves the 3.
    const TextCase cases[] = {
        {",a-\u00e9", {44, 97, 45, 233}, false, -1},
        {"/.", {47, 46}, false, 2},
        {"," + escape + ".", {44, 27}, true, 3},
        {escape + "-", {27}, true, empty},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // A fresh window per case, so n starts empty and the escape-first case can expect it still
        // empty.
        Zivozada window;
        TypingArea area;
        std::vector<std::int16_t> raised;
        area.onKeyPress = [&](std::int16_t& code) {
            raised.push_back(code);
            // Forwards to the window's real handler, whose escape throws ProgramEnded out through
            // type.
            window.Picture1_KeyPress(code);
        };
        bool ended = false;
        try {
            area.type(c.text);
        } catch (const ProgramEnded&) {
            ended = true;
        }
        EXPECT_EQ(raised, c.raised);
        EXPECT_EQ(ended, c.ends);
        EXPECT_TRUE(holds(window.n, c.n)) << show(window.n);
    }
}

} // namespace
