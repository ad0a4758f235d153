// The wall display: one page script for /, /alarms and /chassis/<site>/<id>. It only reads: the
// state comes as Server-Sent Events from /events (a full state first, then what changed), and
// every text from the service is put on the page with textContent, never parsed as HTML.
// Every site the service watches is shown: one site looks as a single server always did; with
// more, the overview has one section per site (veiled alone when its link is down) and the
// alarms name the site of each row. Chassis and alarm ids are each site's own.
'use strict';

(function () {
  const STALE_MS = 12000;  // no message (the service beats every 5 s) for this long: not live
  const MAX_CELLS = 1024;  // never more cells than this, however large the screen
  // Least cell sizes in pixels (width, height; app.css draws them so) and the gap between cells.
  const BIG = [150, 96], CELL = [64, 52], BLOCK = [124, 56], GAP = 6;
  const WORST = { l: 3, a: 2, u: 1, o: 0 };
  const STATE_WORD = { o: 'on-line', a: 'in alarm', l: 'lost', u: 'unknown (link down)' };

  const $ = (id) => document.getElementById(id);
  const el = (tag, cls, text) => {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = String(text);
    return e;
  };

  // --- what page this is
  function route() {
    const p = location.pathname;
    if (p === '/alarms') return { page: 'alarms', query: 'view=alarms' };
    const m = /^\/chassis\/([^/]+)\/(\d+)$/.exec(p);
    if (m) return { page: 'chassis', site: decodeURIComponent(m[1]), id: Number(m[2]),
                    query: 'view=chassis&site=' + encodeURIComponent(m[1]) + '&id=' + m[2] };
    return { page: 'overview', query: 'view=overview' };
  }
  const here = route();

  // --- state as the messages left it: the sites by key, in the service's order
  const state = { order: [], sites: new Map(), chassis: undefined, serverOffset: 0, lastMessage: 0,
                  connected: false, heard: false };
  const PARTS = new Set(['ids', 'cells', 'cellChanges', 'rows', 'rowsSet', 'rowsDrop']);
  const sitesInOrder = () => state.order.map((k) => state.sites.get(k)).filter(Boolean);
  const several = () => state.order.length > 1;
  function newSite(key) {
    return { key: key, name: '', ids: new Int32Array(0), cells: [], rows: new Map() };
  }
  function siteTitle(s) {
    return s.name && s.name !== s.key ? s.name + ' (' + s.key + ')' : 'Site ' + s.key;
  }
  // The server as a head names it; with several sites its port too, as two may share a host.
  const serverText = (s) => (several() && s.port ? s.server + ':' + s.port : s.server);
  const chassisHref = (key, id) => '/chassis/' + encodeURIComponent(key) + '/' + id;

  function expandIds(runs) {
    let n = 0;
    for (const r of runs) n += r[1];
    const ids = new Int32Array(n);
    let i = 0;
    for (const r of runs) for (let k = 0; k < r[1]; ++k) ids[i++] = r[0] + k;
    return ids;
  }

  function applySite(s, m) {
    for (const k of Object.keys(m)) if (!PARTS.has(k)) s[k] = m[k];
    if (m.ids) s.ids = expandIds(m.ids);
    if (typeof m.cells === 'string') s.cells = m.cells.split('');
    if (m.cellChanges) for (const c of m.cellChanges) s.cells[c[0]] = c[1];
    if (m.rows) s.rows = new Map(m.rows.map((a) => [a.id, a]));
    if (m.rowsSet) for (const a of m.rowsSet) s.rows.set(a.id, a);
    if (m.rowsDrop) for (const id of m.rowsDrop) s.rows.delete(id);
  }
  function apply(m) {
    if (m.full) { state.sites.clear(); state.order = []; state.chassis = undefined; }
    state.heard = true;
    state.serverOffset = m.now - Date.now();
    if (m.order) {
      state.order = m.order;
      for (const k of Array.from(state.sites.keys())) if (!m.order.includes(k)) state.sites.delete(k);
    }
    for (const part of m.sites || []) {
      if (!state.sites.has(part.key)) state.sites.set(part.key, newSite(part.key));
      applySite(state.sites.get(part.key), part);
    }
    if (m.chassis !== undefined) state.chassis = m.chassis;
    scheduleRender();
  }

  // --- connection
  let source = null;
  let retry = null;
  function token() { return sessionStorage.getItem('tarvelion.token') || ''; }
  function eventsUrl(extra) {
    let url = '/events?' + here.query;
    if (token()) url += '&token=' + encodeURIComponent(token());
    return url + (extra || '');
  }
  function connect() {
    clearTimeout(retry);
    if (source) source.close();
    source = new EventSource(eventsUrl());
    source.onopen = () => { state.connected = true; state.lastMessage = Date.now(); updateVeil(); };
    source.onmessage = (e) => {
      state.connected = true;
      state.lastMessage = Date.now();
      apply(JSON.parse(e.data));
    };
    source.addEventListener('beat', () => { state.lastMessage = Date.now(); updateVeil(); });
    source.onerror = () => {
      state.connected = false;
      updateVeil();
      // The browser comes back by itself after a dropped connection; a refusal (401, 503) ends the
      // stream for good: ask why, then ask for the token or try again later.
      if (source.readyState !== EventSource.CLOSED) return;
      fetch(eventsUrl('&probe=1'), { cache: 'no-store' }).then((r) => {
        if (r.status === 401) askToken(token() !== '');
        else retry = setTimeout(connect, 3000);
      }, () => { retry = setTimeout(connect, 3000); });
    };
  }

  function askToken(wrong) {
    $('ask').classList.remove('hidden');
    $('ask-note').textContent = wrong ? 'That token was not accepted. Try again.'
                                      : 'This display asks for the token set in sys.ini ([web] token=).';
    $('ask-token').focus();
  }
  $('ask-form').addEventListener('submit', (e) => {
    e.preventDefault();
    sessionStorage.setItem('tarvelion.token', $('ask-token').value);
    $('ask-token').value = '';
    $('ask').classList.add('hidden');
    connect();
  });

  // --- time
  const serverNow = () => Date.now() + state.serverOffset;
  function clock(ms) {
    return new Date(ms).toLocaleTimeString('en-GB', { hour12: false });
  }
  function dateTime(ms) {
    const d = new Date(ms);
    const pad = (n) => String(n).padStart(2, '0');
    return d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate()) + ' ' + clock(ms);
  }
  function duration(ms) {
    let s = Math.max(0, Math.floor(ms / 1000));
    const d = Math.floor(s / 86400); s -= d * 86400;
    const h = Math.floor(s / 3600); s -= h * 3600;
    const m = Math.floor(s / 60); s -= m * 60;
    if (d) return d + 'd ' + h + 'h';
    if (h) return h + 'h ' + m + 'm';
    if (m) return m + 'm ' + s + 's';
    return s + 's';
  }

  // --- the veils and the live line
  // Why nothing a site shows is live, or null.
  function siteVeil(s) {
    if (!s.monitoring) return ['Not monitoring', 'The service has not started monitoring ' +
                               (several() ? siteTitle(s) : 'yet') + '.'];
    if (!s.link) {
      const since = s.linkSince ? ' since ' + clock(s.linkSince) : '';
      return ['Server link down', (several() ? siteTitle(s) + ': no' : 'No') + ' connection to the management server ' +
              serverText(s) + since + '. Nothing shown here is live.'];
    }
    return null;
  }
  // The one site the whole page is about: the only one, or the chassis page's; none on the pages
  // that show several sites, whose sections carry their own veils.
  function pageSite() {
    if (here.page === 'chassis') return state.sites.get(here.site) || null;
    return several() ? null : sitesInOrder()[0] || null;
  }
  function veilReason() {
    if (!state.connected) return ['Connection lost', 'This page has lost its connection to the service; reconnecting.'];
    if (Date.now() - state.lastMessage > STALE_MS)
      return ['Connection lost', 'No news from the service for ' + duration(Date.now() - state.lastMessage) + '.'];
    if (!state.heard) return ['Waiting for data', 'The service has not sent its state yet.'];
    const s = pageSite();
    return s ? siteVeil(s) : null;
  }
  function updateVeil() {
    const r = veilReason();
    $('veil').classList.toggle('hidden', !r);
    if (r) { $('veil-title').textContent = r[0]; $('veil-reason').textContent = r[1]; }
    for (const block of document.querySelectorAll('.site-block')) {
      const s = state.sites.get(block.dataset.site);
      const v = s ? siteVeil(s) : null;
      const veil = block.querySelector('.site-veil');
      veil.classList.toggle('hidden', !v);
      block.classList.toggle('veiled', !!v);
      if (v) { veil.firstChild.firstChild.textContent = v[0]; veil.firstChild.lastChild.textContent = v[1]; }
    }
    const live = $('live');
    if (!r) {
      live.textContent = 'Live \u2014 ' + clock(serverNow());
      live.className = 'live up';
    } else {
      live.textContent = state.lastLive ? 'Last live ' + dateTime(state.lastLive) : 'Not live';
      live.className = 'live stale';
    }
    if (!r) state.lastLive = serverNow();
  }
  window.addEventListener('resize', scheduleRender);
  setInterval(() => { updateVeil(); if (here.page === 'alarms') renderAlarmTimes(); }, 1000);

  // --- rendering, once per frame at most
  let pending = false;
  function scheduleRender() {
    if (pending) return;
    pending = true;
    requestAnimationFrame(() => { pending = false; render(); });
  }
  function render() {
    renderSite();
    if (here.page === 'overview') renderOverview();
    else if (here.page === 'alarms') renderAlarms();
    else renderChassis();
    updateVeil();
  }

  function count(cls, n, label) {
    const c = el('div', 'count ' + cls);
    c.append(el('b', null, n), label);
    return c;
  }
  // A site's head: its name, its server's link and its counts.
  function siteHead(box, s, big) {
    box.replaceChildren(
      el('div', 'name', several() ? siteTitle(s) : 'Site ' + s.key),
      el('div', s.link ? 'link-up' : 'link-down', 'Server ' + serverText(s) + (s.link ? ': link up' : ': link down')),
      count('online', s.online, 'on-line'), count('lost', s.lost, 'lost'),
      count('alarm', s.alarm, 'in alarm'), count('alarms', s.alarms, 'active alarms'));
    box.classList.toggle('small', !big);
  }
  function renderSite() {
    const box = $('site');
    const s = pageSite();
    if (s) { siteHead(box, s, true); box.classList.remove('hidden'); return; }
    // Several sites: each section of the overview has its own head; above the alarms, one line
    // per site says whether its link is up.
    if (!several() || here.page !== 'alarms') { box.replaceChildren(); box.classList.add('hidden'); return; }
    box.classList.remove('hidden');
    box.replaceChildren(...sitesInOrder().map((t) => {
      const line = el('div', 'site-line ' + (t.link ? 'link-up' : 'link-down'));
      line.dataset.site = t.key;
      line.append(el('b', null, siteTitle(t)), ' ' + (t.link ? 'link up' : 'link down') + ', ' +
                  t.alarms + ' active alarm' + (t.alarms === 1 ? '' : 's'));
      return line;
    }));
  }

  // Overview: one cell per chassis, or blocks of `per` chassis with their counts; with several
  // sites one section each, the screen shared among them by their number of chassis.
  let drawnMarked = false;
  let sections = '';  // the site keys the overview's sections were made for
  function makeGrid() {
    const grid = el('div', 'grid');
    grid.addEventListener('click', (e) => {
      const c = e.target.closest('.cell');
      if (c && c.dataset.open) location.href = chassisHref(grid.dataset.site, c.dataset.open);
    });
    return grid;
  }
  function legend() {
    const legend = el('div', 'legend');
    for (const k of ['o', 'a', 'l', 'u']) legend.append(el('span', 's-' + k, STATE_WORD[k]));
    return legend;
  }
  function buildOverview() {
    const page = $('page');
    sections = state.order.join('/');
    if (!several()) {
      const grid = makeGrid();
      grid.id = 'grid';
      page.replaceChildren(el('div', 'note', ''), grid, legend());
      return;
    }
    const blocks = state.order.map((key) => {
      const block = el('section', 'site-block');
      block.dataset.site = key;
      const grid = makeGrid();
      grid.dataset.site = key;
      const veil = el('div', 'site-veil hidden');
      const box = el('div', 'veil-box');
      box.append(el('div', 'veil-title'), el('div', 'veil-reason'));
      veil.append(box);
      block.append(el('div', 'site site-head'), el('div', 'note', ''), grid, veil);
      return block;
    });
    page.replaceChildren(...blocks, legend());
  }
  function renderOverview() {
    if (sections !== state.order.join('/') || !$('page').querySelector('.grid')) buildOverview();
    const grids = Array.from($('page').querySelectorAll('.grid'));
    const sites = sitesInOrder();
    if (!several()) {
      const s = sites[0] || newSite('main');
      const grid = grids[0];
      grid.dataset.site = s.key;
      const availW = Math.max(300, grid.clientWidth || window.innerWidth - 56);
      const availH = Math.max(200, window.innerHeight - grid.getBoundingClientRect().top - 70);
      drawGrid(grid, grid.previousSibling, s, availW, availH);
      return;
    }
    // Each section's head, note and frame take room of their own (measured once drawn); the rest of
    // the screen is shared by chassis count, each site keeping at least a row of cells.
    const blocks = grids.map((g) => g.closest('.site-block'));
    const all = state.order.map((k) => state.sites.get(k) || newSite(k));
    all.forEach((s, i) => siteHead(blocks[i].firstChild, s, false));
    const top = blocks[0].getBoundingClientRect().top;
    const overhead = blocks.reduce((n, b, i) => n + (b.offsetHeight ? b.offsetHeight - grids[i].offsetHeight : 130) + 22, 0);
    const free = Math.max(0, window.innerHeight - top - 70 - overhead);
    const weight = (s) => Math.max(1, s.ids.length);
    const total = all.reduce((n, s) => n + weight(s), 0);
    all.forEach((s, i) => {
      const availW = Math.max(300, grids[i].clientWidth || window.innerWidth - 56);
      drawGrid(grids[i], grids[i].previousSibling, s, availW, Math.max(BLOCK[1], free * weight(s) / total));
    });
  }
  // The whole fleet of a site in the room given: one cell per chassis while they fit, else blocks.
  function drawGrid(grid, note, s, availW, availH) {
    const n = s.ids.length;
    const fits = (w, h) => Math.max(1, Math.floor((availW + GAP) / (w + GAP))) * Math.max(1, Math.floor((availH + GAP) / (h + GAP)));
    const per = n <= fits(CELL[0], CELL[1]) ? 1 : Math.ceil(n / Math.min(MAX_CELLS, fits(BLOCK[0], BLOCK[1])));
    const cells = Math.ceil(n / per);
    const cls = 'grid' + (per > 1 ? ' blocks' : n <= fits(BIG[0], BIG[1]) ? ' big' : '');
    if (grid.className !== cls) grid.className = cls;
    note.textContent = n === 0 ? 'No chassis.' : per > 1
      ? n + ' chassis in blocks of ' + per + '; a block takes the colour of its worst chassis. Click one to open it.'
      : n + ' chassis. Click one to open it.';
    while (grid.children.length > cells) grid.lastChild.remove();
    while (grid.children.length < cells) {
      const c = el('div', 'cell');
      c.tabIndex = 0;
      grid.append(c);
    }
    for (let b = 0; b < cells; ++b) {
      const from = b * per, to = Math.min(n, from + per);
      const c = grid.children[b];
      let worst = 'o', open = s.ids[from];
      const tally = { o: 0, a: 0, l: 0, u: 0 };
      for (let i = from; i < to; ++i) {
        const st = s.cells[i] || 'u';
        tally[st]++;
        if (WORST[st] > WORST[worst]) { worst = st; open = s.ids[i]; }
      }
      const cls = 'cell s-' + worst;
      if (c.className !== cls) c.className = cls;
      c.dataset.open = String(open);
      c.dataset.id = per === 1 ? String(s.ids[from]) : '';
      if (per === 1) {
        const text = String(s.ids[from]);
        if (c.textContent !== text) c.textContent = text;
        c.title = 'Chassis ' + text + ': ' + STATE_WORD[worst];
      } else {
        const first = s.ids[from], last = s.ids[to - 1];
        const bad = tally.l ? tally.l + ' lost' : tally.a ? tally.a + ' alarm' : tally.u ? tally.u + ' unknown' : (to - from) + ' ok';
        c.replaceChildren(document.createTextNode(first + '\u2013' + last), el('small', null, bad));
        c.title = 'Chassis ' + first + '\u2013' + last + ': ' + tally.o + ' on-line, ' + tally.a + ' in alarm, ' +
                  tally.l + ' lost, ' + tally.u + ' unknown';
      }
    }
    // For the benchmark of the first paint: the grid drawn from the first full state.
    if (n > 0 && !drawnMarked) {
      drawnMarked = true;
      requestAnimationFrame(() => setTimeout(() => performance.mark('wall-drawn')));
    }
  }

  // Alarms, newest first, as the console lists them; with several sites each row names its site.
  const COLUMNS = ['Since', 'Duration', 'Chassis', 'Address', 'Condition', 'State', 'Acknowledged by', 'Comment'];
  function stateText(a) {
    let t = a.state;
    if (a.state === 'chattering') t = 'chattering \u00d7' + a.activations;
    return t;
  }
  function renderAlarms() {
    const sites = sitesInOrder();
    const rows = [];
    for (const s of sites) for (const a of s.rows.values()) rows.push([s, a]);
    rows.sort((x, y) => y[1].since - x[1].since || (x[0].key < y[0].key ? -1 : x[0].key > y[0].key ? 1 : 0) ||
                        y[1].id - x[1].id);
    const withSite = several();
    const table = el('table');
    table.id = 'alarms';
    const head = el('tr');
    for (const c of withSite ? ['Site'].concat(COLUMNS) : COLUMNS) head.append(el('th', null, c));
    const thead = el('thead');
    thead.append(head);
    table.append(thead);
    const body = el('tbody');
    for (const [s, a] of rows) {
      const tr = el('tr', 'st-' + a.state);
      tr.dataset.id = String(a.id);
      tr.dataset.device = String(a.device);
      tr.dataset.site = s.key;
      const chassis = el('td', 'chassis');
      if (a.device > 0) {
        const link = el('a', null, a.chassis);
        link.href = chassisHref(s.key, a.device);
        chassis.append(link);
      } else {
        chassis.textContent = a.chassis;
      }
      const cond = el('td', 'condition', a.condition);
      if (a.first) cond.append(el('span', 'tag first', 'First'));
      if (a.suppressed > 0) cond.append(el('span', 'tag', a.suppressed + ' suppressed'));
      const since = el('td', 'since', dateTime(a.since));
      const dur = el('td', 'duration num', duration(serverNow() - a.since));
      dur.dataset.since = String(a.since);
      if (withSite) tr.append(el('td', 'site-name', s.name && s.name !== s.key ? s.name : s.key));
      tr.append(since, dur, chassis, el('td', 'address', a.address), cond, el('td', 'state', stateText(a)),
                el('td', 'ack', a.ackBy), el('td', 'comment', a.comment));
      body.append(tr);
    }
    table.append(body);
    const total = sites.reduce((n, s) => n + (s.alarms || 0), 0);
    const shown = rows.length;
    const note = el('div', 'note', shown === 0 ? 'No active alarms.' :
      shown + ' alarm' + (shown === 1 ? '' : 's') + (total > shown ? ' shown of ' + total + ' (the rest are suppressed under their cause or older)' : '') +
      (withSite ? ' at ' + sites.length + ' sites' : '') + ', newest first.');
    $('page').replaceChildren(note, table);
  }
  function renderAlarmTimes() {
    for (const td of document.querySelectorAll('td.duration')) td.textContent = duration(serverNow() - Number(td.dataset.since));
  }

  // One chassis: its lamps as text and colour, its ports' last PoC readings with their age.
  function renderChassis() {
    const c = state.chassis;
    const page = $('page');
    if (state.heard && !state.sites.has(here.site)) {
      page.replaceChildren(el('div', 'note', 'There is no site ' + here.site + '.'));
      return;
    }
    if (c === undefined) { page.replaceChildren(el('div', 'note', 'Waiting for chassis ' + here.id + '\u2026')); return; }
    if (c === null) {
      page.replaceChildren(el('div', 'note', 'There is no chassis ' + here.id + ' at site ' + here.site + '.'));
      return;
    }
    const head = el('div', 'chassis-head');
    head.append(el('div', 'name', c.name), el('div', 'address', c.address),
                el('div', 'state s-' + c.state, STATE_WORD[c.state] || c.state),
                el('div', 'note', 'id ' + c.id + (several() ? ' at ' + siteTitle(state.sites.get(here.site)) : '')));
    const live = c.state === 'o' || c.state === 'a';
    const lamps = el('div', 'lamps' + (live ? '' : ' stale-values'));
    for (const l of c.lamps) {
      const lamp = el('div', 'lamp ' + (l[1] ? 'on' : 'off'), l[0]);
      lamp.append(el('span', 'word', l[1] ? 'OK' : 'FAULT'));
      lamps.append(lamp);
    }
    const age = c.readingTime ? duration(serverNow() - c.readingTime) + ' old' : 'none received yet';
    const why = live ? '' : ' \u2014 not live: the chassis is ' + STATE_WORD[c.state];
    const table = el('table', live ? '' : 'stale-values');
    const hr = el('tr');
    for (const h of ['PoC port', 'Current mA', 'Voltage V', 'Power W']) hr.append(el('th', h === 'PoC port' ? null : 'num', h));
    const thead = el('thead');
    thead.append(hr);
    table.append(thead);
    const body = el('tbody');
    const none = '\u2014';  // no reading has arrived: nothing to show, not a zero
    c.ports.forEach((p, i) => {
      const tr = el('tr');
      tr.append(el('td', null, i + 1), el('td', 'num', c.readingTime ? p[0].toFixed(1) : none),
                el('td', 'num', c.readingTime ? p[1].toFixed(2) : none), el('td', 'num', c.readingTime ? p[2].toFixed(2) : none));
      body.append(tr);
    });
    table.append(body);
    page.replaceChildren(head, el('h2', null, 'Lamps'), lamps,
                         el('h2', null, 'PoC readings'), el('div', 'note', 'Last readings: ' + age + why), table);
  }

  // --- start
  for (const [id, page] of [['nav-overview', 'overview'], ['nav-alarms', 'alarms']])
    $(id).classList.toggle('here', here.page === page);
  render();
  connect();
})();
