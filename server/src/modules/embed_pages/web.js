// Conveniences of the link pages; everything works without them. The name
// typed into one feedback form fills the others (and is remembered in this
// browser), text areas count their characters against the limit stated
// beside them (as the server counts: code points, a line break one), a form
// is sent once, times are shown in the reader's own time zone, and the
// invite page gets a button that copies its link.
(function () {
  'use strict';
  var lang = document.documentElement.lang || 'zh-Hans';
  var nameKey = 'korvana.review.name';

  function storedName() {
    try { return window.localStorage.getItem(nameKey) || ''; } catch (e) { return ''; }
  }
  function storeName(value) {
    try { window.localStorage.setItem(nameKey, value); } catch (e) { /* storage refused */ }
  }

  function start() {
    var names = document.querySelectorAll('form.compose input[name="name"]');
    var remembered = storedName();
    Array.prototype.forEach.call(names, function (input) {
      if (!input.value && remembered) input.value = remembered;
      input.addEventListener('input', function () {
        storeName(input.value);
        Array.prototype.forEach.call(names, function (other) {
          if (other !== input) other.value = input.value;
        });
      });
    });

    Array.prototype.forEach.call(document.querySelectorAll('form.compose textarea[data-limit]'), function (area) {
      var counter = document.createElement('span');
      counter.className = 'counter';
      counter.setAttribute('aria-live', 'polite');
      var max = parseInt(area.getAttribute('data-limit'), 10);
      function update() {
        var count = Array.from(area.value.trim()).length;
        counter.textContent = count + ' / ' + max;
        counter.classList.toggle('over', count > max);
      }
      area.addEventListener('input', update);
      update();
      area.parentNode.appendChild(counter);
    });

    Array.prototype.forEach.call(document.querySelectorAll('form.compose'), function (form) {
      form.addEventListener('submit', function () {
        var name = form.querySelector('input[name="name"]');
        if (name && name.value) storeName(name.value);
        var button = form.querySelector('button[type="submit"]');
        if (button) window.setTimeout(function () { button.disabled = true; }, 0);
      });
    });

    Array.prototype.forEach.call(document.querySelectorAll('time[datetime]'), function (el) {
      var when = new Date(el.getAttribute('datetime'));
      if (isNaN(when.getTime())) return;
      try {
        el.textContent = when.toLocaleString(lang, { year: 'numeric', month: 'short', day: 'numeric',
                                                     hour: '2-digit', minute: '2-digit' });
      } catch (e) { /* keep the server's text */ }
    });

    Array.prototype.forEach.call(document.querySelectorAll('button.copy-link'), function (button) {
      var field = document.getElementById(button.getAttribute('data-copy'));
      if (!field) return;
      var label = button.textContent;
      button.hidden = false;
      button.addEventListener('click', function () {
        function done() {
          button.textContent = button.getAttribute('data-copied') || label;
          window.setTimeout(function () { button.textContent = label; }, 2000);
        }
        field.select();
        if (navigator.clipboard && navigator.clipboard.writeText) {
          navigator.clipboard.writeText(field.value).then(done, function () {
            if (document.execCommand('copy')) done();
          });
        } else if (document.execCommand('copy')) {
          done();
        }
      });
    });
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
