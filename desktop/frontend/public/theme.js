// Runs before the page is first drawn, so that its first paint is in the
// theme the app will show (the style sheet's default is the dark one): the
// stored choice, else the system's. The app applies the same choice again
// when it starts. The spend popover keeps its own look.
(function () {
  if (window.location.hash === '#menu-bar') return;
  var theme = null;
  try {
    theme = window.localStorage.getItem('tollvane.connect.theme');
  } catch (e) {
    theme = null;
  }
  if (theme !== 'dark' && theme !== 'light') {
    var light = typeof window.matchMedia === 'function' && window.matchMedia('(prefers-color-scheme: light)').matches;
    theme = light ? 'light' : 'dark';
  }
  document.documentElement.setAttribute('data-theme', theme);
  var meta = document.querySelector('meta[name="theme-color"]');
  if (meta) meta.setAttribute('content', theme === 'light' ? '#efece9' : '#08080b');
})();
