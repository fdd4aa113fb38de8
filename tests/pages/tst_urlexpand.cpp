// glimmet-test: core
// Address templates: the separator and macro letters, what stays in the address,
// a failing H macro, and the cut of the analysis page between two markers.

#include "pages/core/urlexpand.h"

#include <QTest>
#include <QTimer>

class TstUrlExpand : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void expand_data();
    void expand();
    void hReadsThePageCut();
    void macroThatNeverAnswers();
    void anaCut_data();
    void anaCut();
    void addressWithScheme_data();
    void addressWithScheme();
};

// A row gives a template, its separator, the answers for X, Y and H, and what must come out. The
// calls column matters as much as the text: it shows that the source is asked in template order,
// and not at all for letters that are no macro. Plain literals are turned into QString by the
// stream operator, but fails must be a real bool.
void TstUrlExpand::expand_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("split");
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("height");
    QTest::addColumn<QString>("cut");  // the H text; a null string makes H fail
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QString>("calls");  // the letters asked of the source, in order

    const QString noCut = QString("");  // H finds nothing
    // Default-constructed, so isNull() is true, which expand() turns into a failure. noCut is
    // built from a literal and is not null, so it counts as a successful answer; swapping the two
    // would change what the rows test.
    const QString failing;              // H fails

    QTest::newRow("width and height") << "view?w=!X&h=!Y"
                                      << "!"
                                      << "320"
                                      << "240" << noCut << "view?w=320&h=240" << false << "XY";
    QTest::newRow("macro letters in lower case") << "view?w=!x&h=!y"
                                                 << "!"
                                                 << "320"
                                                 << "240" << noCut << "view?w=320&h=240" << false << "XY";
    QTest::newRow("stored text inserted as it stands") << "w=!X"
                                                       << "!"
                                                       << " 32abc"
                                                       << "0" << noCut << "w= 32abc" << false << "X";
    // The answer for X is itself a macro, !y. It must reach the result as plain text, and calls
    // stays at X, so expansion is a single pass that does not rescan what it inserted.
    QTest::newRow("inserted text is not expanded again") << "a!xb"
                                                         << "!"
                                                         << "!y"
                                                         << "99" << noCut << "a!yb" << false << "X";
    QTest::newRow("H inserts the cut") << "live/!h"
                                       << "!"
                                       << "0"
                                       << "0"
                                       << "abc123"
                                       << "live/abc123" << false << "H";
    // Three macros give three requests, HHH: the answer is not remembered between them, so a
    // source that fetches a page would fetch it three times here.
    QTest::newRow("each H asks again") << "!H-!h-!H"
                                       << "!"
                                       << "0"
                                       << "0"
                                       << "z"
                                       << "z-z-z" << false << "HHH";
    QTest::newRow("empty cut inserts nothing") << "live/!h/end"
                                               << "!"
                                               << "0"
                                               << "0" << noCut << "live//end" << false << "H";
    QTest::newRow("doubled separator stays") << "a!!b"
                                             << "!"
                                             << "0"
                                             << "0" << noCut << "a!!b" << false << "";
    // The two separators are consumed as a pair, so the x after them is ordinary text. Taking the
    // second ! as the start of a new macro would give a!7 instead.
    QTest::newRow("doubled separator before a macro letter") << "a!!x"
                                                             << "!"
                                                             << "7"
                                                             << "0" << noCut << "a!!x" << false << "";
    // A letter that is no macro keeps its separator but comes out in upper case, because the
    // letter is upper-cased before it is looked at. The source is not asked.
    QTest::newRow("other letter upper-cased") << "a!zb"
                                              << "!"
                                              << "0"
                                              << "0" << noCut << "a!Zb" << false << "";
    QTest::newRow("digit and punctuation after the separator") << "a!1!/b"
                                                               << "!"
                                                               << "0"
                                                               << "0" << noCut << "a!1!/b" << false << "";
    QTest::newRow("non-ASCII letter upper-cased")
        << QString::fromUtf8("a!\xC3\xA4") << "!"
        << "0"
        << "0" << noCut << QString::fromUtf8("a!\xC3\x84") << false << "";
    // With no character after it, the final separator has nothing to pair with and is left out of
    // the result.
    QTest::newRow("separator at the end dropped") << "abc!"
                                                  << "!"
                                                  << "0"
                                                  << "0" << noCut << "abc" << false << "";
    QTest::newRow("separator alone") << "!"
                                     << "!"
                                     << "0"
                                     << "0" << noCut << "" << false << "";
    QTest::newRow("empty template") << ""
                                    << "!"
                                    << "0"
                                    << "0" << noCut << "" << false << "";
    QTest::newRow("template without macros") << "https://example.test/a?b=c"
                                             << "!"
                                             << "0"
                                             << "0" << noCut << "https://example.test/a?b=c" << false << "";
    QTest::newRow("separator # expands p#x#y") << "p#x#y"
                                               << "#"
                                               << "200"
                                               << "100" << noCut << "p200100" << false << "XY";
    QTest::newRow("separator # leaves ! ordinary") << "a!x#Y!"
                                                   << "#"
                                                   << "200"
                                                   << "100" << noCut << "a!x100!" << false << "Y";
    // Template characters are upper-cased before they are compared with the separator, while the
    // separator is taken as given. Both q and Q in the template become Q, which differs from q, so
    // nothing matches and the text passes through unchanged.
    QTest::newRow("lower-case letter separator never matches") << "aqxQyq"
                                                               << "q"
                                                               << "200"
                                                               << "100" << noCut << "aqxQyq" << false << "";
    // The same comparison seen from the other side: q and Q both become Q and match, so qx gives
    // 200 and Qy gives 100.
    QTest::newRow("upper-case letter separator matches both cases")
        << "aqxbQy"
        << "Q"
        << "200"
        << "100" << noCut << "a200b100" << false << "XY";
    // The first X is the separator and the x after it the macro, giving 200. Later x is the
    // separator again and q no macro, so the pair comes out as XQ: the separator as it was passed,
    // then the upper-cased letter.
    QTest::newRow("separator that is a macro letter") << "aXxbxq"
                                                      << "X"
                                                      << "200"
                                                      << "100" << noCut << "a200bXQ" << false << "X";
    QTest::newRow("empty separator disables macros") << "a!xb!"
                                                     << ""
                                                     << "200"
                                                     << "100" << noCut << "a!xb!" << false << "";
    // The separator has to be exactly one character long. A longer one is not shortened to its
    // first character, so the template comes back as it was, trailing separators included.
    QTest::newRow("two-character separator disables macros") << "a!!xb!!"
                                                             << "!!"
                                                             << "200"
                                                             << "100" << noCut << "a!!xb!!" << false << "";
    QTest::newRow("failing H abandons the expansion") << "live/!h"
                                                      << "!"
                                                      << "0"
                                                      << "0" << failing << "" << true << "H";
    // X is answered before the first H fails, and then nothing more is asked: calls ends at XH,
    // without Y or the second H. The 200 already inserted is thrown away with the rest.
    QTest::newRow("failing H stops before later macros") << "!x/!h/!y/!h"
                                                         << "!"
                                                         << "200"
                                                         << "100" << failing << "" << true << "XH";
    // H would fail here, but the template does not contain it, so the source is not asked for it
    // and the expansion succeeds.
    QTest::newRow("no H, no fetch even when it would fail") << "view?w=!X"
                                                            << "!"
                                                            << "320"
                                                            << "0" << failing << "view?w=320" << false << "X";
}

void TstUrlExpand::expand()
{
    QFETCH(QString, text);
    QFETCH(QString, split);
    QFETCH(QString, width);
    QFETCH(QString, height);
    QFETCH(QString, cut);
    QFETCH(QString, expected);
    QFETCH(bool, fails);
    QFETCH(QString, calls);

    // Every row twice: each macro answered before the source returns, and each
    // answered later from the event loop, as the H macro's fetch answers.
    for (const bool later : {false, true}) {
        QString asked;
        const MacroSource source = [&, later](QChar letter, MacroDone done) {
            asked += letter;
            std::optional<QString> text;
            if (letter == u'X')
                text = width;
            else if (letter == u'Y')
                text = height;
            else if (letter == u'H' && !cut.isNull())
                text = cut;
            else if (letter != u'H')
                text = QStringLiteral("<asked for %1>").arg(letter);  // shows up in the result as a fault
            if (later)
                QTimer::singleShot(0, [done, text] { done(text); });
            else
                done(text);
        };
        std::optional<std::optional<QString>> result;
        UrlExpandText(text, split, source, [&result](const std::optional<QString> &address) {
            QVERIFY(!result);
            result = address;
        });
        if (later)
            QTRY_VERIFY(result.has_value());
        QVERIFY2(result, later ? "answered later" : "answered at once");
        QCOMPARE(asked, calls);
        QCOMPARE(result->has_value(), !fails);
        if (*result)
            QCOMPARE(**result, expected);
    }
}

void TstUrlExpand::hReadsThePageCut()
{
    // The H macro as the web window wires it: the cut of a page between two markers.
    const QString page = QStringLiteral("<html><body>now showing id[abc123] of id[zzz]</body></html>");
    int fetches = 0;
    const MacroSource source = [&](QChar letter, MacroDone done) {
        if (letter != u'H') {
            done(QStringLiteral("0"));
            return;
        }
        ++fetches;
        done(AnaCut(page, QStringLiteral("id["), QStringLiteral("]")));
    };
    std::optional<QString> address;
    UrlExpandText(QStringLiteral("live/!h"), QStringLiteral("!"), source,
                  [&address](const std::optional<QString> &text) { address = text; });
    QCOMPARE(address, std::optional<QString>(QStringLiteral("live/abc123")));
    QCOMPARE(fetches, 1);
}

void TstUrlExpand::macroThatNeverAnswers()
{
    // A walk whose fetch is stopped ends there: nothing after it is asked, and
    // done never runs.
    QString asked;
    MacroDone pending;
    bool done = false;
    UrlExpandText(
        QStringLiteral("!x/!h/!y"), QStringLiteral("!"),
        [&](QChar letter, MacroDone answer) {
            asked += letter;
            if (letter == u'H')
                pending = std::move(answer);
            else
                answer(QStringLiteral("1"));
        },
        [&done](const std::optional<QString> &) { done = true; });
    QCOMPARE(asked, QStringLiteral("XH"));
    QVERIFY(!done);
    // Answered twice, the macro goes on once.
    pending(QStringLiteral("h"));
    pending(QStringLiteral("again"));
    QCOMPARE(asked, QStringLiteral("XHY"));
    QVERIFY(done);
}

// The missing column tells apart results that look the same: the cut is empty both when the
// markers stand side by side and when one was not found. The enum is stored as an int, so it needs
// no meta-type declaration of its own.
void TstUrlExpand::anaCut_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("ss");
    QTest::addColumn<QString>("es");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("missing");  // which marker was not found

    QTest::newRow("between the markers") << "<p>id[abc123]</p>"
                                         << "id["
                                         << "]"
                                         << "abc123" << int(AnaMissing::Nothing);
    QTest::newRow("multi-character markers") << "x<b>bold</b>y"
                                             << "<b>"
                                             << "</b>"
                                             << "bold" << int(AnaMissing::Nothing);
    QTest::newRow("first start marker counts") << "id[one] id[two]"
                                               << "id["
                                               << "]"
                                               << "one" << int(AnaMissing::Nothing);
    QTest::newRow("end marker before the start marker is passed over") << "a] id[val] b"
                                                                       << "id["
                                                                       << "]"
                                                                       << "val" << int(AnaMissing::Nothing);
    // The start marker ab ends the page, so the search for b begins at position 3 and finds
    // nothing. Searching from position 2 would wrongly accept the b that belongs to the start
    // marker.
    QTest::newRow("end marker searched after the whole start marker") << "xab"
                                                                      << "ab"
                                                                      << "b"
                                                                      << "" << int(AnaMissing::End);
    QTest::newRow("end marker sharing a character with the start marker") << "[[x]]"
                                                                          << "[["
                                                                          << "]]"
                                                                          << "x" << int(AnaMissing::Nothing);
    // An empty start marker matches at position 0, so the cut runs from the beginning of the page
    // to the first <.
    QTest::newRow("empty start marker cuts from the first character") << "hello<b>world</b>"
                                                                      << ""
                                                                      << "<"
                                                                      << "hello" << int(AnaMissing::Nothing);
    QTest::newRow("empty start marker, end marker first") << "<b>"
                                                          << ""
                                                          << "<"
                                                          << "" << int(AnaMissing::Nothing);
    // An empty end marker is found directly after the start marker. The cut is therefore empty,
    // not the rest of the page, and nothing is reported missing.
    QTest::newRow("empty end marker") << "id[abc]"
                                      << "id["
                                      << ""
                                      << "" << int(AnaMissing::Nothing);
    QTest::newRow("both markers empty") << "abc"
                                        << ""
                                        << ""
                                        << "" << int(AnaMissing::Nothing);
    QTest::newRow("start marker missing") << "abc]"
                                          << "id["
                                          << "]"
                                          << "" << int(AnaMissing::Start);
    // Without an end marker the result is empty; the abc that follows the start marker is not
    // returned as a partial cut.
    QTest::newRow("end marker missing") << "id[abc"
                                        << "id["
                                        << "]"
                                        << "" << int(AnaMissing::End);
    QTest::newRow("start marker at the very end") << "abcid["
                                                  << "id["
                                                  << "]"
                                                  << "" << int(AnaMissing::End);
    QTest::newRow("nothing between the markers") << "id[]"
                                                 << "id["
                                                 << "]"
                                                 << "" << int(AnaMissing::Nothing);
    QTest::newRow("case counts") << "ID[abc]"
                                 << "id["
                                 << "]"
                                 << "" << int(AnaMissing::Start);
    QTest::newRow("empty page") << ""
                                << "id["
                                << "]"
                                << "" << int(AnaMissing::Start);
    // An empty page reports the start marker as missing even when that marker is empty. On a page
    // with text, the same empty marker counts as found.
    QTest::newRow("empty page, empty start marker") << ""
                                                    << ""
                                                    << "<"
                                                    << "" << int(AnaMissing::Start);
    QTest::newRow("empty page, no markers") << ""
                                            << ""
                                            << ""
                                            << "" << int(AnaMissing::Start);
    QTest::newRow("non-ASCII text kept whole")
        << QString::fromUtf8("\xE5\x80\xA4:\xE6\x97\xA5\xE6\x9C\xAC;") << QString::fromUtf8("\xE5\x80\xA4:")
        << ";" << QString::fromUtf8("\xE6\x97\xA5\xE6\x9C\xAC") << int(AnaMissing::Nothing);
    // Line breaks are ordinary characters in markers and cut alike. The break after line1 does not
    // end the cut, because the end marker needs end right behind it.
    QTest::newRow("cut spans lines") << "start\nline1\nline2\nend"
                                     << "start\n"
                                     << "\nend"
                                     << "line1\nline2" << int(AnaMissing::Nothing);
}

// Calls AnaCut twice, with and without the pointer for the missing marker. The pointer is
// optional, and leaving it out must not change the cut.
void TstUrlExpand::anaCut()
{
    QFETCH(QString, page);
    QFETCH(QString, ss);
    QFETCH(QString, es);
    QFETCH(QString, expected);
    QFETCH(int, missing);

    AnaMissing found = AnaMissing::Nothing;
    QCOMPARE(AnaCut(page, ss, es, &found), expected);
    QCOMPARE(int(found), missing);
    QCOMPARE(AnaCut(page, ss, es), expected);
}

void TstUrlExpand::addressWithScheme_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("expected");

    QTest::newRow("host name and path") << "www.example.com/x"
                                        << "http://www.example.com/x";
    QTest::newRow("IP address and path") << "127.0.0.1/probe"
                                         << "http://127.0.0.1/probe";
    QTest::newRow("IP address and port") << "127.0.0.1:8080/probe"
                                         << "http://127.0.0.1:8080/probe";
    QTest::newRow("host name and port") << "localhost:8080/x"
                                        << "http://localhost:8080/x";
    QTest::newRow("dotted host name and port") << "www.example.com:8080/x"
                                               << "http://www.example.com:8080/x";
    QTest::newRow("host name and port alone") << "intranet:81"
                                              << "http://intranet:81";
    QTest::newRow("host name, port and query") << "Intranet:81?q=1"
                                               << "http://Intranet:81?q=1";
    QTest::newRow("host name, port and fragment") << "intranet:81#top"
                                                  << "http://intranet:81#top";
    // The x straight after 81 means this is no port number, so intra is read as a scheme and the
    // address is left alone.
    QTest::newRow("host name, port and more than digits kept") << "intra:81x/y"
                                                               << "intra:81x/y";
    // Digits up to the end of the address do not settle the matter alone: intranet:81 gets a
    // prefix, while this row and http:8080 are kept.
    QTest::newRow("a scheme that digits follow kept") << "tel:0123456"
                                                      << "tel:0123456";
    QTest::newRow("http with only a port kept") << "http:8080"
                                                << "http:8080";
    QTest::newRow("bare host name") << "intranet"
                                    << "http://intranet";
    QTest::newRow("scheme-relative") << "//host/x"
                                     << "http://host/x";
    QTest::newRow("http kept") << "http://a/b"
                               << "http://a/b";
    QTest::newRow("https in capitals kept") << "HTTPS://a/b"
                                            << "HTTPS://a/b";
    QTest::newRow("file kept") << "file:///tmp/a.html"
                               << "file:///tmp/a.html";
    QTest::newRow("javascript kept") << "javascript:alert(1)"
                                     << "javascript:alert(1)";
    QTest::newRow("about kept") << "about:blank"
                                << "about:blank";
    QTest::newRow("unknown scheme kept") << "glimmetx://nowhere/page"
                                         << "glimmetx://nowhere/page";
    // Digits, plus, minus and dot are allowed in a scheme after its first letter, so a1+b-c.d must
    // not be mistaken for a host name.
    QTest::newRow("scheme with digits and signs kept") << "a1+b-c.d:x"
                                                       << "a1+b-c.d:x";
    QTest::newRow("empty stays empty") << ""
                                       << "";
}

void TstUrlExpand::addressWithScheme()
{
    QFETCH(QString, address);
    QFETCH(QString, expected);
    QCOMPARE(AddressWithScheme(address), expected);
}

// Like the sizing test, this runs without a display, and the moc include has to stay below the
// class.
QTEST_GUILESS_MAIN(TstUrlExpand)
#include "tst_urlexpand.moc"
