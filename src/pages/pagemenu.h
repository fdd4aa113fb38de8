#pragma once
// The page's own entries of a web window's menu, in Japanese, and only those
// that work in a window that downloads nothing and opens no other window (the
// browser's standard menu offers saving the page, its source in a new window,
// and a reload that the window's own 今すぐ再読み込み already is).

class QMenu;
class QWebEngineView;

/// Adds to menu: 戻る and 進む (enabled as the history allows), then what the
/// place clicked last offers: リンクのアドレスをコピー on a link, 画像をコピー and
/// 画像のアドレスをコピー on an image, 切り取り, コピー and 貼り付け in a box
/// (as it allows), コピー of a selection, and すべて選択.
void AddPageEntries(QMenu *menu, QWebEngineView *view);
