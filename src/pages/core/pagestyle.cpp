/*
 * Turns an entry's display settings into a user agent string and into JavaScript source; nothing
 * is run here. Text from outside goes into each script as JSON, so quotes and backslashes in it
 * stay data. The scripts keep their state in the page, under fixed element ids and attributes:
 * StyleScript finds its own style element again by id, and ClearMarksScript finds what
 * MarkChangesScript left by the same attribute names. Those names must therefore change together.
 */
#include "pages/core/pagestyle.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace {

// A JavaScript string literal of text: JSON's, which the page cannot break out of.
QString literal(const QString &text)
{
    // The text is wrapped in an array because a QJsonDocument holds an array or an object, not a
    // bare string. Compact output adds no spaces or line ends, so cutting one byte off each end
    // leaves exactly the quoted string.
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // "[" ... "]" around the one string.
    QString s = QString::fromUtf8(json.mid(1, json.size() - 2));
    // U+2028 and U+2029 end a line in older script parsers.
    s.replace(QChar(0x2028), QStringLiteral("\\u2028")).replace(QChar(0x2029), QStringLiteral("\\u2029"));
    // "</script>" inside a literal is harmless here, but "<!--" is not in every parser.
    s.replace(QStringLiteral("<!--"), QStringLiteral("<\\!--"));
    return s;
}

// The dark view: the page's colours turned round, its pictures turned back.
constexpr char kDarkCss[] =
    "html{filter:invert(1) hue-rotate(180deg)!important;background:#fff!important}"
    "img,picture,video,canvas,svg image,iframe,embed,object,[style*=\"background-image\"]"
    "{filter:invert(1) hue-rotate(180deg)!important}";

}  // namespace

// Trimming comes before the check, so a line end after the text is dropped, while one in the
// middle makes the whole value "".
QString EntryUserAgent(const QString &stored)
{
    const QString text = stored.trimmed();
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return QString();
    }
    if (text.compare(QLatin1String("mobile"), Qt::CaseInsensitive) == 0)
        return QString::fromLatin1(kMobileUserAgent);
    return text;
}

QString UserAgentScript(const QString &userAgent)
{
    // The getters go on Navigator.prototype, each in its own try, so one that cannot be defined
    // does not stop the others. They are configurable, so running the script again can replace
    // them. appVersion is the text without its leading "Mozilla/", and maxTouchPoints is set only
    // for a mobile user agent, to match it. An empty userAgent is not replaced here: the page
    // would read "".
    return QStringLiteral("(function(){var ua=%1;"
                          "var mobile=/Mobile|Android|iPhone/.test(ua);"
                          "function def(o,n,v){try{Object.defineProperty(o,n,{get:function(){return "
                          "v;},configurable:true});}"
                          "catch(e){}}"
                          "def(Navigator.prototype,'userAgent',ua);"
                          "def(Navigator.prototype,'appVersion',ua.replace(/^Mozilla\\//,''));"
                          "if(mobile){def(Navigator.prototype,'maxTouchPoints',5);}"
                          "})();")
        .arg(literal(userAgent));
}

QString StyleScript(const QString &css, bool dark)
{
    QString text;
    // The dark rules come first so that css, later in the same sheet, wins at equal specificity.
    // They are marked !important, so a rule in css must be too if it is to override them.
    if (dark)
        text += QLatin1String(kDarkCss);
    text += css;
    // One element with a fixed id is reused, so a second run replaces the text instead of adding
    // another sheet, and an empty text removes it. If the document has no root element yet, the
    // script does nothing and has to run again later.
    return QStringLiteral("(function(){var id='glimmet-entry-style';var css=%1;"
                          "var old=document.getElementById(id);"
                          "if(!css){if(old)old.remove();return;}"
                          "var root=document.documentElement;if(!root)return;"
                          "var s=old||document.createElement('style');s.id=id;s.textContent=css;"
                          "if(!old)(document.head||root).appendChild(s);})();")
        .arg(literal(text));
}

// Each line marks at most one place. The text nodes are collected anew for every line, since a
// mark splits the node it stands in, and text already inside a mark is skipped: a line given twice
// marks its next occurrence.
QString MarkChangesScript(const QStringList &lines)
{
    QJsonArray array;
    for (const QString &line : lines) {
        // A blank line must not reach the script: indexOf('') is 0 in any text, so it would put an
        // empty mark into the first node.
        if (!line.trimmed().isEmpty())
            array.append(line.trimmed());
    }
    // The JSON array is itself a valid array expression in the script, so it goes in without
    // passing through literal.
    const QString json = QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
    // Each line is marked where it stands in one text node; a line spread over
    // several elements ("<b>10,980</b> 円") marks the smallest element that
    // holds the whole line.
    return QStringLiteral(R"JS((function () {
  var lines = %1, count = 0;
  if (!document.body) return 0;
  if (!document.getElementById('glimmet-mark-style')) {
    var st = document.createElement('style');
    st.id = 'glimmet-mark-style';
    st.textContent = 'mark[data-glimmet-changed],[data-glimmet-changed-box]{background:#ffe066!important;' +
      'color:inherit!important;outline:1px solid #e0a800;border-radius:2px}';
    (document.head || document.documentElement).appendChild(st);
  }
  var skip = /^(SCRIPT|STYLE|NOSCRIPT|TEXTAREA|MARK)$/;
  function textNodes() {
    var out = [], w = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT, {
      acceptNode: function (n) {
        var p = n.parentNode;
        return p && !skip.test(p.nodeName) ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_REJECT;
      }
    });
    while (w.nextNode()) out.push(w.currentNode);
    return out;
  }
  lines.forEach(function (line) {
    var nodes = textNodes();
    for (var i = 0; i < nodes.length; i++) {
      var at = nodes[i].nodeValue.indexOf(line);
      if (at < 0) continue;
      var r = document.createRange();
      r.setStart(nodes[i], at);
      r.setEnd(nodes[i], at + line.length);
      var m = document.createElement('mark');
      m.setAttribute('data-glimmet-changed', '');
      r.surroundContents(m);
      count++;
      return;
    }
    var all = document.body.getElementsByTagName('*'), best = null;
    for (var j = 0; j < all.length; j++) {
      var el = all[j];
      if (skip.test(el.nodeName) || (el.innerText || '').indexOf(line) < 0) continue;
      best = el;  // later elements in document order lie deeper inside earlier ones
    }
    if (best && !best.hasAttribute('data-glimmet-changed-box')) {
      best.setAttribute('data-glimmet-changed-box', '');
      count++;
    }
  });
  return count;
})())JS")
        .arg(json);
}

QString ClearMarksScript()
{
    // Each mark's children move out in front of it before it is removed, so the text stays.
    // normalize() then joins the text nodes that the mark had split; without it, a later
    // MarkChangesScript could miss a line that spans the old border. The style sheet goes last,
    // and MarkChangesScript adds it again when needed.
    return QStringLiteral(
        "(function(){document.querySelectorAll('mark[data-glimmet-changed]').forEach(function(m){"
        "var "
        "p=m.parentNode;while(m.firstChild)p.insertBefore(m.firstChild,m);p.removeChild(m);p.normalize();});"
        "document.querySelectorAll('[data-glimmet-changed-box]').forEach(function(el){"
        "el.removeAttribute('data-glimmet-changed-box');});"
        "var st=document.getElementById('glimmet-mark-style');if(st)st.remove();return true;})();");
}
