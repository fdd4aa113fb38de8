/*
 * Builds the JavaScript that shows one element of a page alone, measures it and lets the user pick
 * one by pointing. Each function hands back source text and runs nothing itself; the value of the
 * script's last expression is its answer. The scripts work together through properties they leave
 * on window, so they must run in the same script world, and a new document starts with none of
 * them. A picked selector is in the form the part script takes, and the size script answers only
 * after that script has marked an element.
 */
#include "pages/partscript.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// The attribute the shown element carries while it is shown alone.
const char kPart[] = R"JS(
(function (selector) {
  const attr = 'data-glimmet-part';
  for (const e of document.querySelectorAll('[' + attr + ']'))
    e.removeAttribute(attr);
  if (window.__glimmetPartStyle) {
    window.__glimmetPartStyle.remove();
    window.__glimmetPartStyle = null;
  }
  // Framesets given over to one frame get their own layout back.
  const layout = ['rows', 'cols', 'border', 'frameborder', 'framespacing'];
  if (window.__glimmetFramesets) {
    for (const [set, values] of window.__glimmetFramesets) {
      layout.forEach((name, i) => {
        if (values[i] === null)
          set.removeAttribute(name);
        else
          set.setAttribute(name, values[i]);
      });
    }
    window.__glimmetFramesets = null;
  }
  const pageText = () => (document.body ? document.body.innerText : '');
  if (!selector)
    return { found: null, text: pageText() };
  let element = null;
  try {
    element = document.querySelector(selector);
  } catch (e) {
    element = null;
  }
  if (!element || element === document.documentElement)
    return { found: false, text: pageText() };

  // A frame's part is the document it shows. Its text can be read only when
  // that document is of the page's own site; another site's keeps it to itself.
  const isFrame = element.localName === 'frame' || element.localName === 'iframe';
  const frameText = () => {
    let doc = null;
    try {
      doc = element.contentDocument;
    } catch (e) {
      doc = null;
    }
    if (!doc)
      return { found: true, readable: false, text: '' };
    return { found: true, text: doc.body ? doc.body.innerText : '' };
  };
  if (element.localName === 'frame') {
    // A frameset lays out its frames by its rows and cols, not by style:
    // every frameset from the frame up gives all its room to the row and the
    // column that hold it, without borders.
    const saved = new Map();
    for (let child = element, set = element.parentElement; set && set.localName === 'frameset';
         child = set, set = set.parentElement) {
      const values = layout.map((name) => set.getAttribute(name));
      const cells = (sizes) => (sizes === null ? 1 : sizes.split(',').length);
      const rows = cells(values[0]), cols = cells(values[1]);
      const index = Array.from(set.children)
                        .filter((c) => c.localName === 'frame' || c.localName === 'frameset')
                        .indexOf(child);
      if (index < 0 || index >= rows * cols)
        break;
      const only = (n, at) => Array.from({ length: n }, (_, i) => (i === at ? '*' : '0')).join(',');
      saved.set(set, values);
      if (values[0] !== null)
        set.setAttribute('rows', only(rows, Math.floor(index / cols)));
      if (values[1] !== null)
        set.setAttribute('cols', only(cols, index % cols));
      set.setAttribute('border', '0');
      set.setAttribute('frameborder', '0');
      set.setAttribute('framespacing', '0');
    }
    window.__glimmetFramesets = saved;
    return frameText();
  }
  const width = element.getBoundingClientRect().width;
  element.setAttribute(attr, '');
  const a = '[' + attr + ']';
  const style = document.createElement('style');
  style.textContent =
    'html, body { overflow: hidden !important; }\n' +
    'body *:not(' + a + ', ' + a + ' *) { visibility: hidden !important; }\n' +
    a + ' { visibility: visible !important; position: fixed !important; left: 0 !important;' +
    ' top: 0 !important; margin: 0 !important; transform: none !important;' +
    ' box-sizing: border-box !important; width: ' + width + 'px !important;' +
    ' z-index: 2147483647 !important; }\n';
  (document.head || document.documentElement).appendChild(style);
  window.__glimmetPartStyle = style;
  window.scrollTo(0, 0);
  return isFrame ? frameText() : { found: true, text: element.innerText };
})(%1[0])
)JS";

// The size of the part shown alone, as it is shown: null when none is.
const char kPartSize[] = R"JS(
(function () {
  const element = document.querySelector('[data-glimmet-part]');
  if (!element || !window.__glimmetPartStyle)
    return null;
  const r = element.getBoundingClientRect();
  return { width: r.width, height: r.height };
})()
)JS";

// Two globals hold the picker: __glimmetPicker while it listens, so a second start adds no second
// box, and __glimmetPick, which outlives end() so the result can still be read. The listeners sit
// on window in the capture phase to stop a click before the page's elements get it, and isTrusted
// leaves out events made by scripts. The box takes no pointer events, or it would itself be the
// target. selectorOf climbs until a unique id or body: the second p in a div with the unique id
// main gives "#main > p:nth-of-type(2)". A repeated id is passed over for the position.
const char kPickerStart[] = R"JS(
(function () {
  if (window.__glimmetPicker)
    return true;
  const box = document.createElement('div');
  box.style.cssText = 'position: fixed; pointer-events: none; z-index: 2147483647; display: none;' +
    ' box-sizing: border-box; outline: 2px solid #e8590c; background: rgba(232, 89, 12, 0.15);';
  document.documentElement.appendChild(box);

  function selectorOf(element) {
    if (element === document.body)
      return 'body';
    const parts = [];
    for (let e = element; e && e.nodeType === 1 && e !== document.documentElement; e = e.parentElement) {
      if (e.id) {
        const byId = '#' + CSS.escape(e.id);
        if (document.querySelectorAll(byId).length === 1) {
          parts.unshift(byId);
          break;
        }
      }
      if (e === document.body) {
        parts.unshift('body');
        break;
      }
      let n = 1;
      for (let s = e.previousElementSibling; s; s = s.previousElementSibling)
        if (s.tagName === e.tagName)
          n++;
      parts.unshift(CSS.escape(e.localName) + ':nth-of-type(' + n + ')');
    }
    return parts.join(' > ');
  }
  const picker = { state: 'picking' };
  function outline(target) {
    if (!target || target === document.documentElement) {
      box.style.display = 'none';
      return;
    }
    const r = target.getBoundingClientRect();
    box.style.left = r.left + 'px';
    box.style.top = r.top + 'px';
    box.style.width = r.width + 'px';
    box.style.height = r.height + 'px';
    box.style.display = 'block';
  }
  function stop(e) {
    e.preventDefault();
    e.stopPropagation();
    e.stopImmediatePropagation();
  }
  const handlers = {
    mousemove: (e) => { if (e.isTrusted) outline(e.target); },
    mouseover: (e) => { if (e.isTrusted) { outline(e.target); stop(e); } },
    mousedown: (e) => { if (e.isTrusted && e.button === 0) stop(e); },
    mouseup: (e) => { if (e.isTrusted && e.button === 0) stop(e); },
    click: (e) => {
      if (!e.isTrusted || e.button !== 0)
        return;
      stop(e);
      if (e.target === document.documentElement)
        return;
      picker.state = 'picked';
      picker.selector = selectorOf(e.target);
      end();
    },
    keydown: (e) => {
      if (!e.isTrusted || e.key !== 'Escape')
        return;
      stop(e);
      picker.state = 'cancelled';
      end();
    },
  };
  function end() {
    for (const [type, handler] of Object.entries(handlers))
      window.removeEventListener(type, handler, true);
    box.remove();
    window.__glimmetPicker = null;
  }
  for (const [type, handler] of Object.entries(handlers))
    window.addEventListener(type, handler, true);
  picker.end = end;
  window.__glimmetPicker = picker;
  window.__glimmetPick = picker;
  return true;
})()
)JS";

// A finished pick is handed out once: the poll that reports "picked" or "cancelled" clears it, and
// the next one says "none". While picking goes on, nothing is cleared.
const char kPickerPoll[] = R"JS(
(function () {
  const picker = window.__glimmetPick;
  if (!picker)
    return { state: 'none' };
  if (picker.state !== 'picking')
    window.__glimmetPick = null;
  return { state: picker.state, selector: picker.selector || '' };
})()
)JS";

// end() leaves the state at "picking", so __glimmetPick must be cleared too, or later polls would
// report a picker that no longer listens. This also drops a finished pick that nobody has read.
const char kPickerCancel[] = R"JS(
(function () {
  const picker = window.__glimmetPicker;
  if (picker)
    picker.end();
  window.__glimmetPick = null;
  return true;
})()
)JS";

}  // namespace

// Each run first undoes the one before, so the new element is measured in the page's own layout,
// and "" just restores the page. The width is read before the style applies, because a fixed
// position would change it. The rest is hidden by visibility, not display, since a visible part
// can sit inside hidden ancestors. In a frameset of 2 rows and 2 cols, the frame at index 1 gets
// rows "*,0" and cols "0,*"; attributes that were absent are saved as null and removed again on
// restoring.
QString PartScript(const QString &selector)
{
    // The selector goes in as a JSON string, so no text of it is ever read as script.
    const QByteArray literal = QJsonDocument(QJsonArray{selector}).toJson(QJsonDocument::Compact);
    // The selector #main becomes ["#main"], and the script's [0] takes the string out of the
    // array. One arg() call does not look again at the text it inserts, so a "%1" inside a
    // selector stays as it is.
    return QString::fromUtf8(kPart).arg(QString::fromUtf8(literal));
}

// Run this after PartScript, again whenever the layout may have changed: the width is pinned in
// pixels, but the height follows the content.
QString PartSizeScript()
{
    return QString::fromUtf8(kPartSize);
}

// The script returns at once, long before the user clicks, so the outcome has to be fetched with
// PickerPollScript.
QString PickerStartScript()
{
    return QString::fromUtf8(kPickerStart);
}

// Meant to be run repeatedly, by one reader only, since reading a result uses it up.
QString PickerPollScript()
{
    return QString::fromUtf8(kPickerPoll);
}

// Can be run at any moment, with or without a picker in the page.
QString PickerCancelScript()
{
    return QString::fromUtf8(kPickerCancel);
}
