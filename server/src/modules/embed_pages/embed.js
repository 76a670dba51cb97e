// The embedded idea board and idea inbox. The address fragment carries
// "project" (board only), "at" and "rt"; the tokens are used only in
// requests to this origin and are removed from the address once read.
(function () {
  'use strict';
  var kind = document.body.getAttribute('data-page');
  var fragment = new URLSearchParams(location.hash.replace(/^#/, ''));
  var project = fragment.get('project') || '';
  var at = fragment.get('at') || '';
  var rt = fragment.get('rt') || '';
  var language = new URLSearchParams(location.search).get('lang') || 'zh-Hans';
  if (location.hash)
    history.replaceState(null, '', location.pathname + location.search);

  var texts = {
    'zh-Hans': { board: '灵感板', inbox: '灵感箱', signIn: '登录后即可查看灵感板', account: '账号',
                 export: '导出', upload: '上传文件', open: '在新窗口打开', language: '语言', files: '已选文件' },
    'zh-Hant': { board: '靈感板', inbox: '靈感箱', signIn: '登入後即可查看靈感板', account: '帳號',
                 export: '匯出', upload: '上傳檔案', open: '在新視窗開啟', language: '語言', files: '已選檔案' },
    'en': { board: 'Idea board', inbox: 'Idea inbox', signIn: 'Sign in to see the idea board', account: 'Account',
            export: 'Export', upload: 'Upload files', open: 'Open in a new window', language: 'Language',
            files: 'Chosen files' }
  };
  function t(key) { return (texts[language] || texts['zh-Hans'])[key]; }

  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  var title, langLine, accountLine, openLink, exportLink, uploadLabel, filesLine, msg;
  function render() {
    document.documentElement.lang = language;
    if (msg) msg.textContent = t('signIn');
    if (title) title.textContent = t(kind === 'board' ? 'board' : 'inbox');
    if (langLine) langLine.textContent = t('language') + ': ' + language;
    if (exportLink) exportLink.textContent = t('export');
    if (openLink) openLink.textContent = t('open');
    if (uploadLabel) uploadLabel.textContent = t('upload');
  }

  window.addEventListener('korvana-language', function (e) {
    var code = String(e.detail || '');
    if (!texts[code]) return;
    language = code;
    render();
  });

  if (!at || !rt || (kind === 'board' && !project)) {
    if (kind === 'board') {
      msg = el('div', 'board-embed-msg');
      document.body.appendChild(msg);
    }
    render();
    return;
  }

  var root = el('main', kind === 'board' ? 'board-embed-root' : 'inbox-embed-root');
  title = el('h1');
  langLine = el('div', 'muted lang');
  accountLine = el('div', 'muted account');
  root.appendChild(title);
  root.appendChild(langLine);
  root.appendChild(accountLine);
  if (kind === 'board') {
    var card = el('div', 'card');
    card.appendChild(el('div', 'muted project', project));
    var actions = el('div', 'actions');
    exportLink = el('a', 'export');
    exportLink.href = '/board-embed/export.csv';
    exportLink.setAttribute('download', 'board-export.csv');
    openLink = el('a', 'open');
    openLink.href = 'https://example.com/';
    openLink.target = '_blank';
    openLink.rel = 'noopener';
    uploadLabel = el('label', 'upload');
    var input = el('input');
    input.type = 'file';
    input.multiple = true;
    input.className = 'file-input';
    filesLine = el('div', 'muted files');
    input.addEventListener('change', function () {
      var names = [];
      for (var i = 0; i < input.files.length; i++) names.push(input.files[i].name);
      filesLine.textContent = names.length ? t('files') + ': ' + names.join(', ') : '';
    });
    actions.appendChild(exportLink);
    actions.appendChild(openLink);
    actions.appendChild(uploadLabel);
    actions.appendChild(input);
    card.appendChild(actions);
    card.appendChild(filesLine);
    root.appendChild(card);
  }
  document.body.appendChild(root);
  render();

  var anon = document.querySelector('meta[name="korvana-anon"]');
  fetch('/auth/v1/user', { headers: { 'Authorization': 'Bearer ' + at, 'apikey': anon ? anon.content : '' },
                           credentials: 'omit', cache: 'no-store' })
    .then(function (r) { return r.ok ? r.json() : null; })
    .then(function (user) {
      accountLine.textContent = t('account') + ': ' + (user && user.email ? user.email : '—');
    })
    .catch(function () { accountLine.textContent = t('account') + ': —'; });
})();
