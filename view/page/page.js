"use strict";
// ds1view's page: reads the data the tool wrote into the page (the script elements ds1-start,
// ds1-names, ds1-layers, ds1-layer-K, ds1-objects, ds1-end), decodes every layer's cells into
// an Int32Array, draws them in a canvas in ds1png's colours and shows the file around them.
// Plain script, no modules, nothing fetched: the page works from file:// as it is.
(function () {
  // The interface for scripts and tests; set before anything can fail.
  const api = {};
  let readyDone, readyFailed;
  api.ready = new Promise(function (resolve, reject) {
    readyDone = resolve;
    readyFailed = reject;
  });
  window.ds1view = api;

  // ---------------------------------------------------------------------------------------
  // Small helpers.

  const $ = function (id) {
    return document.getElementById(id);
  };

  // An element with a class (or none) and children: strings become text, never markup.
  function el(tag, cls, ...children) {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    for (const c of children) {
      if (c === null || c === undefined) continue;
      e.append(c instanceof Node ? c : String(c));
    }
    return e;
  }

  // ds1dump's 8 upper-case hexadecimal digits of a 32-bit pattern.
  function hex8(v) {
    return (v >>> 0).toString(16).toUpperCase().padStart(8, "0");
  }
  // An offset (may exceed 32 bits) in hexadecimal, at least 8 digits.
  function hexOffset(n) {
    return n < 0 ? "-" + hexOffset(-n) : n.toString(16).toUpperCase().padStart(8, "0");
  }
  function plural(n, word) {
    return n + " " + word + (n === 1 ? "" : "s");
  }
  function clamp(v, lo, hi) {
    return v < lo ? lo : v > hi ? hi : v;
  }

  // A task of its own, not throttled like setTimeout: lets the page paint and take input
  // between pieces of long work.
  const tick = new MessageChannel();
  const ticking = [];
  tick.port1.onmessage = function () {
    const go = ticking.shift();
    if (go) go();
  };
  function nextTask() {
    return new Promise(function (resolve) {
      ticking.push(resolve);
      tick.port2.postMessage(0);
    });
  }
  let lastBreath = performance.now();
  // Yields when the current piece of work has run for a while.
  async function breathe() {
    if (performance.now() - lastBreath > 24) {
      await nextTask();
      lastBreath = performance.now();
    }
  }

  function fail(err) {
    const e = err instanceof Error ? err : new Error(String(err));
    const box = $("error");
    if (box) {
      box.textContent = "ds1view: " + e.message;
      box.hidden = false;
    }
    setStatus("failed");
    readyFailed(e);
    return e;
  }

  function setStatus(text) {
    const s = $("status");
    if (s) s.textContent = text;
  }

  // ---------------------------------------------------------------------------------------
  // The page's data.

  function readJson(id) {
    const e = $(id);
    if (!e) throw new Error("the page lacks its data: no element #" + id);
    try {
      return JSON.parse(e.textContent);
    } catch (x) {
      throw new Error("the data of #" + id + " is not JSON: " + x.message);
    }
  }

  // Base64: each character's 6 bits, -1 for any other code unit.
  const B64 = new Int8Array(65536).fill(-1);
  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/".split("").forEach(
    function (ch, i) {
      B64[ch.charCodeAt(0)] = i;
    });
  const nativeBase64 = typeof Uint8Array.fromBase64 === "function";

  // The bytes of s[from, to): to - from is a multiple of 4; only the last piece (to ===
  // s.length) may end in "=" padding.
  function decodeBase64(s, from, to, id) {
    if (nativeBase64) {
      try {
        return Uint8Array.fromBase64(s.substring(from, to));
      } catch (x) {
        throw new Error("the data of #" + id + " is not base64");
      }
    }
    let pad = 0;
    if (to === s.length && to > from) {
      if (s.charCodeAt(to - 1) === 61) pad = s.charCodeAt(to - 2) === 61 ? 2 : 1;
    }
    const whole = pad ? to - 4 : to;
    const out = new Uint8Array(((to - from) >> 2) * 3 - pad);
    let j = 0;
    for (let i = from; i < whole; i += 4) {
      // A character outside the alphabet makes q negative.
      const q = (B64[s.charCodeAt(i)] << 18) | (B64[s.charCodeAt(i + 1)] << 12) |
                (B64[s.charCodeAt(i + 2)] << 6) | B64[s.charCodeAt(i + 3)];
      if (q < 0) throw new Error("the data of #" + id + " is not base64");
      out[j] = q >> 16;
      out[j + 1] = q >> 8;
      out[j + 2] = q;
      j += 3;
    }
    if (pad) {
      const a = B64[s.charCodeAt(whole)], b = B64[s.charCodeAt(whole + 1)];
      const c = pad === 1 ? B64[s.charCodeAt(whole + 2)] : 0;
      if (a < 0 || b < 0 || c < 0) throw new Error("the data of #" + id + " is not base64");
      const q = (a << 18) | (b << 12) | (c << 6);
      out[j] = q >> 16;
      if (pad === 1) out[j + 1] = q >> 8;
    }
    return out;
  }

  // Base64 characters decoded at a time (a multiple of 4).
  const PIECE = 1 << 20;
  // The fields are 32-bit little-endian, as the file stores them; an Int32Array reads them as
  // they are on a little-endian machine (every platform that browsers run on).
  const littleEndian = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;

  // Decodes the fields of element #id (base64 of a zlib stream of 32-bit little-endian fields)
  // into out, from its start; returns how many there were. Works in pieces and yields between
  // them.
  async function inflateFields(id, out) {
    const e = $(id);
    if (!e) throw new Error("the page lacks its data: no element #" + id);
    let text = e.textContent;
    if (/\s/.test(text)) text = text.replace(/\s+/g, "");
    if (text.length === 0) return 0;
    if (text.length % 4 !== 0) throw new Error("the data of #" + id + " is not base64");
    let pos = 0;
    const source = new ReadableStream({
      pull: function (controller) {
        if (pos >= text.length) {
          controller.close();
          return;
        }
        const to = Math.min(text.length, pos + PIECE);
        controller.enqueue(decodeBase64(text, pos, to, id));
        pos = to;
      },
    });
    const reader = source.pipeThrough(new DecompressionStream("deflate")).getReader();
    const bytes = new Uint8Array(out.buffer, out.byteOffset, out.byteLength);
    let at = 0;
    for (;;) {
      let got;
      try {
        got = await reader.read();
      } catch (x) {
        if (x instanceof Error && /base64/.test(x.message)) throw x;
        throw new Error("the data of #" + id + " is not a whole zlib stream (" +
                        (x && x.message ? x.message : String(x)) + ")");
      }
      if (got.done) break;
      const piece = got.value;
      if (at + piece.length > bytes.length) {
        reader.cancel().catch(function () {});
        throw new Error("the data of #" + id + " holds more than the " + out.length +
                        " values it should");
      }
      bytes.set(piece, at);
      at += piece.length;
      await breathe();
    }
    if (at % 4 !== 0) throw new Error("the data of #" + id + " ends inside a value");
    return at / 4;
  }

  // ---------------------------------------------------------------------------------------
  // Colours: ds1png's colour function, from the tables the tool wrote. A pixel is packed for
  // a Uint32Array over ImageData (little-endian: red in the low byte).

  function pack(r, g, b) {
    return (0xFF000000 | (b << 16) | (g << 8) | r) >>> 0;
  }
  const WHITE = pack(255, 255, 255);
  const BACKDROP = pack(0xE3, 0xE6, 0xEA);
  const LOADING = pack(0xCF, 0xD3, 0xD8);
  let small32, fold, chR, chG, chB;

  function setColours(colours) {
    if (!colours || !Array.isArray(colours.small) || colours.small.length !== 65 ||
        !Array.isArray(colours.fold) || colours.fold.length !== 2048 ||
        !Array.isArray(colours.channel) || colours.channel.length !== 128)
      throw new Error("the colour tables of #ds1-start are not whole");
    small32 = new Uint32Array(65);
    colours.small.forEach(function (c, v) {
      small32[v] = pack(c[0], c[1], c[2]);
    });
    fold = Int32Array.from(colours.fold);
    chR = new Uint32Array(128);
    chG = new Uint32Array(128);
    chB = new Uint32Array(128);
    colours.channel.forEach(function (c, i) {
      chR[i] = c;
      chG[i] = c << 8;
      chB[i] = c << 16;
    });
  }

  // The colour of f, an unsigned 32-bit value (already the bits field).
  function colour32(f) {
    if (f <= 64) return small32[f];
    let y = (f & 0x1FFFFF) ^ fold[f >>> 21];
    y ^= y >>> 11;
    y = Math.imul(y, 0x16A09F) & 0x1FFFFF;
    y ^= y >>> 10;
    y = Math.imul(y, 0x0DE7B5) & 0x1FFFFF;
    y ^= y >>> 11;
    return (0xFF000000 | chR[y >>> 14] | chG[(y >>> 7) & 127] | chB[y & 127]) >>> 0;
  }

  // A cell not of the marked value: muted towards grey, so that both dark and bright marked
  // cells stand out.
  function dim32(p) {
    const r = p & 255, g = (p >>> 8) & 255, b = (p >>> 16) & 255;
    return pack(96 + (r >> 2), 96 + (g >> 2), 96 + (b >> 2));
  }

  function cssColour(p) {
    const r = p & 255, g = (p >>> 8) & 255, b = (p >>> 16) & 255;
    return "#" + ((r << 16) | (g << 8) | b).toString(16).toUpperCase().padStart(6, "0");
  }

  // The bits field LO-HI: f = (v >>> LO) & mask, unsigned.
  let fLo = 0, fMask = 0xFFFFFFFF;
  function fieldOf(v) {
    return ((v >>> fLo) & fMask) >>> 0;
  }
  function allBits() {
    return st.lo === 0 && st.hi === 31;
  }
  // A field as the key and ds1png show it: signed for the whole value, unsigned for a field.
  function shownField(f) {
    return allBits() ? f | 0 : f;
  }

  // ---------------------------------------------------------------------------------------
  // The file's parts, filled in by startPage().

  let start, names, info, end;
  let C = 0, R = 0;          // columns and rows
  let shown = 0;             // layers whose cells the page holds
  let hasMap = false;
  let cells = [];            // Int32Array per layer, once decoded
  let held = [];             // cells the file holds of each layer (the rest lie past the end)
  let loaded = [];           // whether layer k is decoded
  let objects = null;        // Int32Array of 5 fields per object

  // The sheet: 4 layers per band, GAP cells (pixels at zoom 1) of white between them.
  const GAP = 8;
  const PER_BAND = 4;

  const st = {
    mode: "layer", layer: 0, under: 0, opacity: 0.5,
    zoom: 1, left: 0, top: 0, lo: 0, hi: 31,
    selected: null,   // [c, r]
    hover: null,      // [c, r, k]
    mark: null,       // the marked field (unsigned), or null
  };

  function cellOffset(k, c, r) {
    return info.layers[k].offset + 4 * (r * C + c);
  }

  // The value of layer k at (c, r), or null past the end of the file (or not yet decoded).
  function valueAt(k, c, r) {
    if (!loaded[k]) return null;
    const i = r * C + c;
    return i < held[k] ? cells[k][i] : null;
  }

  // The extent of what is drawn, in cells (the sheet's gaps count as cells).
  function contentSize() {
    if (st.mode === "sheet") {
      const cols = Math.min(shown, PER_BAND), bands = Math.ceil(shown / PER_BAND);
      return [cols * C + (cols - 1) * GAP, bands * R + (bands - 1) * GAP];
    }
    return [C, R];
  }

  // ---------------------------------------------------------------------------------------
  // The canvas: its backing store follows devicePixelRatio, and every device pixel takes the
  // colour of the cell under its position, so cells stay crisp at every zoom.

  let canvas, ctx, marks, mctx, stage;
  let W = 0, H = 0, dpr = 1;
  let image = null, pixels = null;
  let colCell = new Int32Array(0), colSlot = new Int32Array(0);

  // Sizes both canvases to the stage in whole device pixels; true when the size changed.
  function sizeCanvas() {
    const rect = stage.getBoundingClientRect();
    const was = dpr;
    dpr = window.devicePixelRatio || 1;
    // The canvas starts on a whole device pixel, so that its pixels are the screen's.
    const dx = (Math.ceil(rect.left * dpr - 0.001) - rect.left * dpr) / dpr;
    const dy = (Math.ceil(rect.top * dpr - 0.001) - rect.top * dpr) / dpr;
    const w = Math.max(1, Math.floor((rect.width - dx) * dpr));
    const h = Math.max(1, Math.floor((rect.height - dy) * dpr));
    for (const c of [canvas, marks]) {
      c.style.left = dx + "px";
      c.style.top = dy + "px";
    }
    if (w === W && h === H && canvas.width === w && dpr === was) return false;
    W = w;
    H = h;
    for (const c of [canvas, marks]) {
      c.width = W;
      c.height = H;
      c.style.width = W / dpr + "px";
      c.style.height = H / dpr + "px";
    }
    ctx.imageSmoothingEnabled = false;
    image = ctx.createImageData(W, H);
    pixels = new Uint32Array(image.data.buffer);
    colCell = new Int32Array(W);
    colSlot = new Int32Array(W);
    return true;
  }

  // Device pixels per cell, and where the canvas's corner lies in device pixels.
  function scale() {
    return st.zoom * dpr;
  }
  function origin() {
    const s = scale();
    return [Math.round(st.left * s), Math.round(st.top * s)];
  }

  function render() {
    frameAsked = false;
    if (!hasMap || !pixels) return;
    const s = scale();
    const [ox, oy] = origin();
    if (st.mode === "sheet") drawSheet(s, ox, oy);
    else drawLayer(s, ox, oy);
    ctx.putImageData(image, 0, 0);
    drawMarks();
  }

  let frameAsked = false;
  function renderSoon() {
    if (frameAsked) return;
    frameAsked = true;
    requestAnimationFrame(render);
  }

  // The pixel of value v of a layer: its field's colour, muted when another value is marked.
  function pixelOf(v) {
    const f = ((v >>> fLo) & fMask) >>> 0;
    const p = colour32(f);
    return st.mark === null || f === st.mark ? p : dim32(p);
  }

  // One layer, or (mode "over") st.layer over st.under with st.opacity.
  function drawLayer(s, ox, oy) {
    const over = st.mode === "over";
    const k = st.layer, u = st.under;
    const top = cells[k], topHeld = loaded[k] ? held[k] : -1;
    const low = cells[u], lowHeld = loaded[u] ? held[u] : -1;
    const a = st.opacity, b = 1 - a;
    for (let x = 0; x < W; x++) {
      const c = Math.floor((x + ox) / s);
      colCell[x] = c >= 0 && c < C ? c : -1;
    }
    // The pixel of cell i of a layer: white past the end of the file.
    const one = function (data, n, i) {
      return n < 0 ? LOADING : i < n ? pixelOf(data[i]) : WHITE;
    };
    let prevRow = -2;
    for (let y = 0; y < H; y++) {
      const at = y * W;
      let r = Math.floor((y + oy) / s);
      if (r < 0 || r >= R) r = -1;
      if (r === prevRow) {
        pixels.copyWithin(at, at - W, at);
        continue;
      }
      prevRow = r;
      if (r < 0) {
        pixels.fill(BACKDROP, at, at + W);
        continue;
      }
      const base = r * C;
      let lastI = -1, lastP = BACKDROP;
      for (let x = 0; x < W; x++) {
        const c = colCell[x];
        if (c < 0) {
          pixels[at + x] = BACKDROP;
          continue;
        }
        const i = base + c;
        if (i !== lastI) {
          lastI = i;
          const p = one(top, topHeld, i);
          if (!over) {
            lastP = p;
          } else {
            const q = one(low, lowHeld, i);
            lastP = pack(Math.round((p & 255) * a + (q & 255) * b),
                         Math.round(((p >>> 8) & 255) * a + ((q >>> 8) & 255) * b),
                         Math.round(((p >>> 16) & 255) * a + ((q >>> 16) & 255) * b));
          }
        }
        pixels[at + x] = lastP;
      }
    }
  }

  // Every layer side by side as ds1png --sheet draws them.
  function drawSheet(s, ox, oy) {
    const [sw, sh] = contentSize();
    const slotW = C + GAP, slotH = R + GAP;
    for (let x = 0; x < W; x++) {
      const v = Math.floor((x + ox) / s);
      if (v < 0 || v >= sw) {
        colCell[x] = -1;   // beside the sheet
        continue;
      }
      const j = Math.floor(v / slotW), c = v - j * slotW;
      colSlot[x] = j;
      colCell[x] = c < C ? c : -2;   // -2: a gap
    }
    // Rows that look alike are copied: a row of the sheet (its index v), -1 for the rows
    // beside the sheet, -2 for the gaps between bands.
    let prevRow = -3;
    for (let y = 0; y < H; y++) {
      const at = y * W;
      const v = Math.floor((y + oy) / s);
      let row = -1, band = 0, r = 0;
      if (v >= 0 && v < sh) {
        band = Math.floor(v / slotH);
        r = v - band * slotH;
        row = r < R ? v : -2;
      }
      if (row === prevRow) {
        pixels.copyWithin(at, at - W, at);
        continue;
      }
      prevRow = row;
      if (row === -1) {
        pixels.fill(BACKDROP, at, at + W);
        continue;
      }
      if (row === -2) {
        for (let x = 0; x < W; x++) pixels[at + x] = colCell[x] === -1 ? BACKDROP : WHITE;
        continue;
      }
      const base = r * C;
      let lastK = -1, lastI = -1, lastP = BACKDROP;
      for (let x = 0; x < W; x++) {
        const c = colCell[x];
        if (c < 0) {
          pixels[at + x] = c === -1 ? BACKDROP : WHITE;
          continue;
        }
        const k = band * PER_BAND + colSlot[x];
        const i = base + c;
        if (i !== lastI || k !== lastK) {
          lastI = i;
          lastK = k;
          if (k >= shown) lastP = WHITE;   // the places the last band lacks
          else if (!loaded[k]) lastP = LOADING;
          else lastP = i < held[k] ? pixelOf(cells[k][i]) : WHITE;
        }
        pixels[at + x] = lastP;
      }
    }
  }

  // Where cell (c, r) of slot k lies in content space (the sheet places layer k in a slot).
  function contentPos(k, c, r) {
    if (st.mode !== "sheet") return [c, r];
    return [(k % PER_BAND) * (C + GAP) + c, Math.floor(k / PER_BAND) * (R + GAP) + r];
  }

  // The device-pixel box of cell (c, r) of layer k as render() draws it: pixel x shows the
  // cell floor((x + ox) / s).
  function cellBox(k, c, r) {
    const s = scale();
    const [ox, oy] = origin();
    const [u, v] = contentPos(k, c, r);
    const x0 = Math.ceil(u * s - ox), x1 = Math.ceil((u + 1) * s - ox);
    const y0 = Math.ceil(v * s - oy), y1 = Math.ceil((v + 1) * s - oy);
    return [x0, y0, x1 - x0, y1 - y0];
  }

  // The selection and the cell under the pointer, drawn over the map in a canvas of their own
  // (the map's pixels stay the cells' colours).
  function drawMarks() {
    mctx.clearRect(0, 0, W, H);
    if (!hasMap) return;
    // The layers a cell is marked in: every one on the sheet.
    const slots = function () {
      if (st.mode !== "sheet") return [st.layer];
      const all = [];
      for (let k = 0; k < shown; k++) all.push(k);
      return all;
    };
    const box = function (k, c, r, outer, inner, least) {
      let [x, y, w, h] = cellBox(k, c, r);
      if (w < least) {
        x -= Math.floor((least - w) / 2);
        w = least;
      }
      if (h < least) {
        y -= Math.floor((least - h) / 2);
        h = least;
      }
      if (x > W || y > H || x + w < 0 || y + h < 0) return;
      const t = Math.max(1, Math.round(dpr));
      mctx.lineWidth = t;
      mctx.strokeStyle = outer;
      mctx.strokeRect(x - t * 1.5, y - t * 1.5, w + 3 * t, h + 3 * t);
      mctx.strokeStyle = inner;
      mctx.strokeRect(x - t * 0.5, y - t * 0.5, w + t, h + t);
    };
    if (st.hover && (!st.selected || st.hover[0] !== st.selected[0] ||
                     st.hover[1] !== st.selected[1])) {
      if (scale() >= 4) {
        for (const k of slots()) box(k, st.hover[0], st.hover[1], "rgba(0,0,0,.55)",
                                     "rgba(255,255,255,.9)", 0);
      }
    }
    if (st.selected) {
      const least = Math.round(9 * dpr);
      for (const k of slots()) box(k, st.selected[0], st.selected[1], "#000", "#FFD400", least);
    }
  }

  // [c, r, k] of device pixel (x, y), or null off the map and in the sheet's gaps.
  function cellAtDevice(x, y) {
    if (!hasMap || x < 0 || y < 0 || x >= W || y >= H) return null;
    const s = scale();
    const [ox, oy] = origin();
    const u = Math.floor((x + ox) / s), v = Math.floor((y + oy) / s);
    if (st.mode !== "sheet") return u >= 0 && u < C && v >= 0 && v < R ? [u, v, st.layer] : null;
    const [sw, sh] = contentSize();
    if (u < 0 || v < 0 || u >= sw || v >= sh) return null;
    const j = Math.floor(u / (C + GAP)), c = u - j * (C + GAP);
    const band = Math.floor(v / (R + GAP)), r = v - band * (R + GAP);
    const k = band * PER_BAND + j;
    return c < C && r < R && k < shown ? [c, r, k] : null;
  }
  function cellAtClient(clientX, clientY) {
    if (!hasMap) return null;
    const rect = canvas.getBoundingClientRect();
    return cellAtDevice(Math.floor((clientX - rect.left) * dpr),
                        Math.floor((clientY - rect.top) * dpr));
  }

  // ---------------------------------------------------------------------------------------
  // Zoom and pan.

  const ZOOMS = [1 / 64, 1 / 48, 1 / 32, 1 / 24, 1 / 16, 1 / 12, 1 / 8, 1 / 6, 1 / 4, 1 / 3,
                 1 / 2, 1, 2, 3, 4, 5, 6, 8, 10, 12, 16, 20, 24, 32, 40, 48, 64];
  const MIN_ZOOM = 1 / 64, MAX_ZOOM = 64;

  function viewSize() {
    return [W / dpr, H / dpr];
  }

  // The zoom that shows all of the content with a margin: whole pixels per cell when they fit,
  // a fraction for a map larger than the window.
  function fitZoom() {
    const [w, h] = contentSize();
    const [vw, vh] = viewSize();
    const z = Math.min((vw - 24) / w, (vh - 24) / h);
    if (!(z > 0)) return 1;
    return z >= 1 ? Math.min(MAX_ZOOM, Math.floor(z)) : Math.max(MIN_ZOOM, z);
  }

  function fit() {
    const [w, h] = contentSize();
    const [vw, vh] = viewSize();
    st.zoom = fitZoom();
    st.left = (w - vw / st.zoom) / 2;
    st.top = (h - vh / st.zoom) / 2;
  }

  // Zoom to z keeping the content point under (px, py) (CSS pixels in the canvas) in place.
  function zoomAbout(z, px, py) {
    z = clamp(z, MIN_ZOOM, MAX_ZOOM);
    const u = st.left + px / st.zoom, v = st.top + py / st.zoom;
    st.zoom = z;
    st.left = u - px / z;
    st.top = v - py / z;
  }
  // The next zoom level from z, in (dir > 0) or out.
  function nextZoom(dir, z) {
    if (z === undefined) z = st.zoom;
    if (dir > 0) {
      for (const l of ZOOMS) if (l > z * 1.0001) return l;
      return MAX_ZOOM;
    }
    for (let i = ZOOMS.length - 1; i >= 0; i--) if (ZOOMS[i] < z * 0.9999) return ZOOMS[i];
    return MIN_ZOOM;
  }

  // Keeps some of the content in the window after a drag or a key.
  function keepInSight() {
    const [w, h] = contentSize();
    const [vw, vh] = viewSize();
    const z = st.zoom;
    const mx = Math.min(w, 48 / z), my = Math.min(h, 48 / z);
    st.left = clamp(st.left, mx - vw / z, w - mx);
    st.top = clamp(st.top, my - vh / z, h - my);
  }

  // Brings cell (c, r) of the current layer into the window, centred, unless it is in it.
  function bringIntoView(c, r, least) {
    if (least && st.zoom < least) st.zoom = least;
    const [u, v] = contentPos(st.layer, c, r);
    const [vw, vh] = viewSize();
    const z = st.zoom;
    const inside = u >= st.left && u + 1 <= st.left + vw / z && v >= st.top &&
                   v + 1 <= st.top + vh / z;
    if (inside && !least) return;
    st.left = u + 0.5 - vw / z / 2;
    st.top = v + 0.5 - vh / z / 2;
  }

  // ---------------------------------------------------------------------------------------
  // The panel of the cell (#cell) and the readout under the pointer.

  let cellRows = [];
  function buildCellPanel() {
    const panel = $("cell");
    panel.textContent = "";
    cellRows = [];
    if (!hasMap) {
      panel.append(el("p", "empty", "No cells."));
      return;
    }
    const table = el("table", "grid");
    const head = el("tr", null, el("th", null, "Layer"), el("th", "num", "Value"),
                    el("th", null, "Hex"), el("th", "num", "Offset"), el("th", null, ""));
    table.append(el("thead", null, head));
    const body = el("tbody");
    for (let k = 0; k < shown; k++) {
      const tr = el("tr");
      tr.dataset.layer = String(k);
      const sw = el("span", "swatch");
      const name = el("th", null, sw, " " + k);
      name.scope = "row";
      const value = el("td", "value num"), hex = el("td", "hex"), off = el("td", "offset num"),
            note = el("td", "note");
      tr.append(name, value, hex, off, note);
      body.append(tr);
      cellRows.push({ tr: tr, sw: sw, value: value, hex: hex, off: off, note: note });
    }
    table.append(body);
    cellTable = table;
    cellHint = el("p", "muted hint", "Point at the map to see a cell's values in every layer; " +
                                     "click to keep it.");
    panel.append(table, cellHint);
  }
  let cellTable = null, cellHint = null;

  // The cell the panel shows: the selected one, else the one under the pointer.
  function panelCell() {
    return st.selected || (st.hover ? [st.hover[0], st.hover[1]] : null);
  }

  function updateCellPanel() {
    const panel = $("cell");
    const cell = panelCell();
    panel.dataset.column = cell ? String(cell[0]) : "";
    panel.dataset.row = cell ? String(cell[1]) : "";
    panel.dataset.selected = st.selected ? "true" : "false";
    $("cell-title").textContent = cell ? "column " + cell[0] + ", row " + cell[1] +
                                         (st.selected ? " · kept" : "") : "";
    $("cell-clear").hidden = !st.selected;
    // The rows stay (one per layer), out of sight while no cell is shown.
    if (cellTable) {
      cellTable.hidden = !cell;
      cellHint.hidden = !!cell;
    }
    const hoverK = st.hover ? st.hover[2] : -1;
    for (let k = 0; k < cellRows.length; k++) {
      const row = cellRows[k];
      row.tr.classList.toggle("current", k === st.layer || (st.mode === "over" && k === st.under) ||
                                         (st.mode === "sheet" && k === hoverK));
      if (!cell) {
        row.value.textContent = row.hex.textContent = row.off.textContent = row.note.textContent = "";
        row.off.title = "";
        row.sw.style.background = "transparent";
        continue;
      }
      const [c, r] = cell;
      const off = cellOffset(k, c, r);
      row.off.textContent = String(off);
      row.off.title = "0x" + hexOffset(off);
      const v = valueAt(k, c, r);
      if (v === null) {
        row.value.textContent = row.hex.textContent = "";
        row.note.textContent = loaded[k] ? "past the end of the file" : "decoding…";
        row.sw.style.background = loaded[k] ? "#FFFFFF" : "transparent";
      } else {
        row.value.textContent = String(v);
        row.hex.textContent = hex8(v);
        row.note.textContent = "";
        row.sw.style.background = cssColour(colour32(fieldOf(v)));
      }
    }
  }

  function updateHover() {
    const h = $("hover");
    const cell = st.hover;
    if (!cell) {
      h.textContent = "";
      return;
    }
    const [c, r, k] = cell;
    const say = function (layer) {
      const v = valueAt(layer, c, r);
      return "layer " + layer + ": " + (v === null ? (loaded[layer] ? "past the end" : "…") :
                                          v + " (" + hex8(v) + ")");
    };
    let text = "column " + c + ", row " + r + " · " + say(k);
    if (st.mode === "over" && st.under !== k) text += " over " + say(st.under);
    h.textContent = text;
  }

  // Where the pointer last was over the stage (client coordinates), or null.
  let pointer = null;
  // The cell under the pointer again, after the view moved under it.
  function refreshHover() {
    if (pointer) setHover(cellAtClient(pointer[0], pointer[1]));
  }

  function setHover(cell) {
    const old = st.hover;
    if (old === cell || (old && cell && old[0] === cell[0] && old[1] === cell[1] && old[2] === cell[2]))
      return;
    st.hover = cell;
    updateHover();
    updateCellPanel();
    drawMarks();
  }

  // ---------------------------------------------------------------------------------------
  // The selection and the address: #cell=C,R.

  function writeAddress() {
    const hash = st.selected ? "#cell=" + st.selected[0] + "," + st.selected[1] : "";
    if (location.hash === hash || (!hash && !location.hash)) return;
    const url = location.href.replace(/#.*$/, "") + hash;
    try {
      history.replaceState(history.state, "", url);
    } catch (x) {
      // Browsers that refuse history changes on file:// still take a new fragment.
      ignoreHash = hash;
      location.replace(hash || "#");
    }
  }
  let ignoreHash = null;

  function checkCell(c, r) {
    if (!Number.isInteger(c) || !Number.isInteger(r))
      throw new TypeError("a cell is two integers, column and row");
    if (!hasMap || c < 0 || r < 0 || c >= C || r >= R)
      throw new RangeError("cell " + c + "," + r + " is not on the map" +
                           (hasMap ? " (" + C + " x " + R + " cells)" : ""));
  }

  function setSelected(cell) {
    st.selected = cell;
    writeAddress();
    updateCellPanel();
    drawMarks();
  }

  // Reads #cell=C,R from the address: selects the cell and brings it into view.
  function readAddress(first) {
    const hash = location.hash;
    if (ignoreHash !== null && hash === ignoreHash) {
      ignoreHash = null;
      return;
    }
    const m = /^#cell=(-?\d+),(-?\d+)$/.exec(hash);
    if (!m) {
      if (/^#cell=/.test(hash)) setStatus("the address names no cell: " + hash);
      return;
    }
    const c = Number(m[1]), r = Number(m[2]);
    if (!hasMap || c < 0 || r < 0 || c >= C || r >= R) {
      setStatus("cell " + c + "," + r + " is not on the map");
      return;
    }
    if (st.selected && st.selected[0] === c && st.selected[1] === r && !first) return;
    st.selected = [c, r];
    bringIntoView(c, r, st.zoom < 4 ? 8 : 0);
    updateCellPanel();
    render();
  }

  // ---------------------------------------------------------------------------------------
  // The key of the current layer: each value of its bits field, its colour and cells, most
  // cells first, ties lower value first. Like ds1png's key, the first 65536 distinct values in
  // the order of the cells are counted one by one, the others together.

  const KEY_VALUES = 65536;
  const KEY_ROWS = 2000;
  const keyCache = new Map();
  // The counts of fields below 2^16 by index, the others in a hash table of twice the values
  // that can be counted one by one (open addressing; a count of 0 is an empty slot).
  const SMALL_FIELDS = 65536;
  const HASH_BITS = 17;
  const smallCounts = new Float64Array(SMALL_FIELDS);
  const hashKeys = new Uint32Array(1 << HASH_BITS);
  const hashCounts = new Float64Array(1 << HASH_BITS);

  function countKey(k) {
    const id = k + ":" + st.lo + ":" + st.hi;
    let key = keyCache.get(id);
    if (key) return key;
    const a = cells[k], n = held[k];
    const mask = (1 << HASH_BITS) - 1;
    smallCounts.fill(0);
    hashCounts.fill(0);
    let distinct = 0, other = 0;
    let i = 0;
    while (i < n) {
      // Runs of equal cells are counted at once.
      const v = a[i];
      let j = i + 1;
      while (j < n && a[j] === v) j++;
      const run = j - i;
      i = j;
      const f = fieldOf(v);
      if (f < SMALL_FIELDS) {
        if (smallCounts[f] > 0) smallCounts[f] += run;
        else if (distinct < KEY_VALUES) {
          smallCounts[f] = run;
          distinct++;
        } else other += run;
        continue;
      }
      let h = Math.imul(f, 0x9E3779B1) >>> (32 - HASH_BITS);
      while (hashCounts[h] > 0 && hashKeys[h] !== f) h = (h + 1) & mask;
      if (hashCounts[h] > 0) hashCounts[h] += run;
      else if (distinct < KEY_VALUES) {
        hashKeys[h] = f;
        hashCounts[h] = run;
        distinct++;
      } else other += run;
    }
    const fields = new Float64Array(distinct), counts = new Float64Array(distinct);
    let m = 0;
    for (let f = 0; f < SMALL_FIELDS; f++) {
      if (smallCounts[f] > 0) {
        fields[m] = f;
        counts[m++] = smallCounts[f];
      }
    }
    for (let h = 0; h <= mask; h++) {
      if (hashCounts[h] > 0) {
        fields[m] = hashKeys[h];
        counts[m++] = hashCounts[h];
      }
    }
    // Most cells first, ties lower (unsigned) value first.
    const order = new Uint32Array(distinct);
    for (let x = 0; x < distinct; x++) order[x] = x;
    order.sort(function (x, y) {
      return counts[y] - counts[x] || fields[x] - fields[y];
    });
    const rows = new Array(distinct);
    for (let x = 0; x < distinct; x++) rows[x] = [fields[order[x]], counts[order[x]]];
    key = { rows: rows, other: other, past: C * R - n };
    keyCache.set(id, key);
    if (keyCache.size > 8) keyCache.delete(keyCache.keys().next().value);
    return key;
  }

  // The key as rows of a grid (not a table, so that rows out of sight cost no layout): each
  // row .row.value with data-field (the field, unsigned) and data-value (as shown), its cells
  // .swatch, .value, .hex, .colour, .cells.
  let keyShown = "";
  function updateKey(force) {
    const box = $("key");
    if (!hasMap) {
      box.textContent = "";
      return;
    }
    const k = st.layer;
    const id = k + ":" + st.lo + ":" + st.hi + ":" + loaded[k];
    if (id === keyShown && !force) {
      markKeyRows();
      return;
    }
    keyShown = id;
    box.textContent = "";
    $("key-title").textContent = "layer " + k + (allBits() ? "" : ", bits " + st.lo + "–" + st.hi);
    if (!loaded[k]) {
      box.append(el("p", "empty", "Decoding…"));
      return;
    }
    const key = countKey(k);
    const rows = key.rows;
    const list = el("div", "keylist");
    list.setAttribute("role", "table");
    const head = el("div", "row head", el("span", null, ""), el("span", "value", "Value"),
                    el("span", "hex", "Hex"), el("span", "colour", "Colour"),
                    el("span", "cells", "Cells"));
    list.append(head);
    const frag = document.createDocumentFragment();
    const many = Math.min(rows.length, KEY_ROWS);
    for (let i = 0; i < many; i++) {
      const f = rows[i][0];
      const colour = cssColour(colour32(f));
      const sw = el("span", "swatch");
      sw.style.background = colour;
      const row = el("div", "row value", sw, el("span", "value", shownField(f)),
                     el("span", "hex", hex8(f)), el("span", "colour", colour),
                     el("span", "cells", rows[i][1]));
      row.dataset.field = String(f);
      row.dataset.value = String(shownField(f));
      frag.append(row);
    }
    const rest = function (text, count, colour) {
      const sw = el("span", colour ? "swatch" : null);
      if (colour) sw.style.background = colour;
      frag.append(el("div", "row rest", sw, el("span", "what", text),
                     el("span", "colour", colour || ""), el("span", "cells", count)));
    };
    if (rows.length > many) {
      let cellsLeft = 0;
      for (let i = many; i < rows.length; i++) cellsLeft += rows[i][1];
      rest("and " + plural(rows.length - many, "more value"), cellsLeft, null);
    }
    if (key.other) rest("other values", key.other, null);
    if (key.past) rest("past the end of the file", key.past, "#FFFFFF");
    list.append(frag);
    box.append(el("p", "muted", plural(rows.length, "value") + (key.other ? " and others" : "") +
                                " in " + plural(held[k], "cell") + ". Click a value to mark its cells."),
               list);
    markKeyRows();
  }

  let marked = null;
  function markKeyRows() {
    if (marked) marked.classList.remove("marked");
    marked = st.mark === null ? null :
             $("key").querySelector('.row.value[data-field="' + st.mark + '"]');
    if (marked) marked.classList.add("marked");
  }

  // ---------------------------------------------------------------------------------------
  // The toolbar.

  function syncControls() {
    $("mode").value = st.mode;
    $("layer").value = String(st.layer);
    $("under").value = String(st.under);
    $("opacity").value = String(Math.round(st.opacity * 100));
    $("opacity-out").textContent = Math.round(st.opacity * 100) + "%";
    $("bits-lo").value = String(st.lo);
    $("bits-hi").value = String(st.hi);
    const z = st.zoom;
    $("zoom-level").textContent = z >= 1 ? (Number.isInteger(z) ? z : z.toFixed(2)) + "×" :
                                  Number.isInteger(1 / z) ? "1/" + (1 / z) + "×" :
                                  z.toFixed(3).replace(/0+$/, "") + "×";
    $("app").classList.toggle("over", st.mode === "over");
  }

  // Applies a change of state and redraws at once.
  function apply() {
    fLo = st.lo;
    fMask = st.hi - st.lo === 31 ? 0xFFFFFFFF : 2 ** (st.hi - st.lo + 1) - 1;
    syncControls();
    render();
    updateKey();
    refreshHover();
    updateCellPanel();
    updateHover();
  }

  function buildControls() {
    for (const id of ["layer", "under"]) {
      const s = $(id);
      s.textContent = "";
      for (let k = 0; k < shown; k++) {
        const o = el("option", null, "layer " + k);
        o.value = String(k);
        s.append(o);
      }
    }
    if (!hasMap) {
      for (const e of $("controls").querySelectorAll("select, input, button")) e.disabled = true;
      return;
    }
    $("mode").addEventListener("change", function () {
      st.mode = this.value;
      fit();
      apply();
    });
    $("layer").addEventListener("change", function () {
      st.layer = Number(this.value);
      apply();
    });
    $("under").addEventListener("change", function () {
      st.under = Number(this.value);
      apply();
    });
    $("opacity").addEventListener("input", function () {
      st.opacity = Number(this.value) / 100;
      apply();
    });
    const bits = function (which) {
      return function () {
        let lo = parseInt($("bits-lo").value, 10), hi = parseInt($("bits-hi").value, 10);
        if (!Number.isFinite(lo) || !Number.isFinite(hi)) return;
        lo = clamp(lo, 0, 31);
        hi = clamp(hi, 0, 31);
        // The bit edited wins: the other follows it.
        if (lo > hi) {
          if (which === "lo") hi = lo;
          else lo = hi;
        }
        st.lo = lo;
        st.hi = hi;
        apply();
      };
    };
    // Taken once a number is whole (Enter, leaving the field, a step of its arrows), not at
    // every key typed.
    $("bits-lo").addEventListener("change", bits("lo"));
    $("bits-hi").addEventListener("change", bits("hi"));
    $("bits-all").addEventListener("click", function () {
      st.lo = 0;
      st.hi = 31;
      apply();
    });
    // The buttons zoom about the middle of the window.
    const zoomBy = function (dir) {
      const [vw, vh] = viewSize();
      zoomAbout(nextZoom(dir), vw / 2, vh / 2);
      apply();
    };
    $("zoom-in").addEventListener("click", function () {
      zoomBy(1);
    });
    $("zoom-out").addEventListener("click", function () {
      zoomBy(-1);
    });
    $("zoom-fit").addEventListener("click", function () {
      fit();
      apply();
    });
    $("cell-clear").addEventListener("click", function () {
      setSelected(null);
    });
    $("key").addEventListener("click", function (e) {
      const row = e.target.closest(".row.value");
      if (!row) return;
      const f = Number(row.dataset.field);
      st.mark = st.mark === f ? null : f;
      apply();
    });
  }

  // ---------------------------------------------------------------------------------------
  // Pointer, wheel and keys.

  function bindStage() {
    let down = null;   // {id, x, y, left, top, moved}
    stage.addEventListener("pointerdown", function (e) {
      if (e.button !== 0) return;
      stage.focus({ preventScroll: true });
      down = { id: e.pointerId, x: e.clientX, y: e.clientY, left: st.left, top: st.top,
               moved: false };
      stage.setPointerCapture(e.pointerId);
    });
    stage.addEventListener("pointermove", function (e) {
      if (down && down.id === e.pointerId) {
        const dx = e.clientX - down.x, dy = e.clientY - down.y;
        if (!down.moved && Math.abs(dx) + Math.abs(dy) > 3) {
          down.moved = true;
          stage.classList.add("dragging");
        }
        if (down.moved) {
          st.left = down.left - dx / st.zoom;
          st.top = down.top - dy / st.zoom;
          keepInSight();
          renderSoon();
        }
      }
      pointer = [e.clientX, e.clientY];
      setHover(cellAtClient(e.clientX, e.clientY));
    });
    // Mouse events too (the same cell again costs nothing), so that a mouse event sent by a
    // script shows its cell as well.
    stage.addEventListener("mousemove", function (e) {
      pointer = [e.clientX, e.clientY];
      setHover(cellAtClient(e.clientX, e.clientY));
    });
    // A press that moved is a drag; the click that ends it keeps no cell.
    let dragged = false;
    const up = function (e) {
      if (!down || down.id !== e.pointerId) return;
      dragged = down.moved;
      down = null;
      stage.classList.remove("dragging");
    };
    stage.addEventListener("pointerup", up);
    stage.addEventListener("pointercancel", up);
    stage.addEventListener("click", function (e) {
      if (dragged) {
        dragged = false;
        return;
      }
      const cell = cellAtClient(e.clientX, e.clientY);
      if (!cell) {
        setSelected(null);
        return;
      }
      if (st.mode === "sheet" && cell[2] !== st.layer) {
        st.layer = cell[2];
        syncControls();
        updateKey();
      }
      setSelected([cell[0], cell[1]]);
    });
    stage.addEventListener("pointerleave", function () {
      if (down) return;
      pointer = null;
      setHover(null);
    });
    // The wheel zooms about the pointer: a level for a wheel's notch (the first event after a
    // pause), and a level for each 100 pixels that small deltas add up to.
    let wheel = 0, wheelAt = -1e9;
    stage.addEventListener("wheel", function (e) {
      e.preventDefault();
      const now = performance.now();
      const delta = e.deltaMode === 1 ? e.deltaY * 40 : e.deltaMode === 2 ? e.deltaY * 400 : e.deltaY;
      let steps = 0;
      if (now - wheelAt > 200) {
        wheel = 0;
        steps = Math.sign(delta);
      } else {
        wheel += delta;
        steps = Math.trunc(clamp(wheel / 100, -3, 3));
        wheel -= steps * 100;
      }
      wheelAt = now;
      if (!steps) return;
      const rect = canvas.getBoundingClientRect();
      let z = st.zoom;
      for (let i = 0; i < Math.abs(steps); i++) z = nextZoom(steps < 0 ? 1 : -1, z);
      zoomAbout(z, e.clientX - rect.left, e.clientY - rect.top);
      syncControls();
      renderSoon();
      setHover(cellAtClient(e.clientX, e.clientY));
    }, { passive: false });
    stage.addEventListener("dblclick", function (e) {
      const rect = canvas.getBoundingClientRect();
      zoomAbout(nextZoom(e.shiftKey ? -1 : 1), e.clientX - rect.left, e.clientY - rect.top);
      apply();
    });

    document.addEventListener("keydown", function (e) {
      if (e.ctrlKey || e.metaKey || e.altKey) return;
      const t = e.target;
      if (t && (t.tagName === "INPUT" || t.tagName === "SELECT" || t.tagName === "TEXTAREA")) return;
      const [vw, vh] = viewSize();
      const step = (e.shiftKey ? 256 : 64) / st.zoom;
      let done = true;
      switch (e.key) {
      case "+": case "=":
        zoomAbout(nextZoom(1), vw / 2, vh / 2);
        break;
      case "-": case "_":
        zoomAbout(nextZoom(-1), vw / 2, vh / 2);
        break;
      case "0": case "Home":
        fit();
        break;
      case "ArrowLeft":
        st.left -= step;
        keepInSight();
        break;
      case "ArrowRight":
        st.left += step;
        keepInSight();
        break;
      case "ArrowUp":
        st.top -= step;
        keepInSight();
        break;
      case "ArrowDown":
        st.top += step;
        keepInSight();
        break;
      case "Escape":
        if (st.selected) setSelected(null);
        else if (st.mark !== null) st.mark = null;
        break;
      default:
        done = false;
      }
      if (!done) return;
      e.preventDefault();
      apply();
    });
  }

  // The splitter between the map and the report.
  function bindSplitter() {
    const bar = $("splitter"), app = $("app");
    let from = null;
    bar.addEventListener("pointerdown", function (e) {
      from = { y: e.clientY, h: $("report").getBoundingClientRect().height };
      bar.setPointerCapture(e.pointerId);
      bar.classList.add("dragging");
    });
    bar.addEventListener("pointermove", function (e) {
      if (!from) return;
      const h = clamp(from.h - (e.clientY - from.y), 60, window.innerHeight - 180);
      app.style.setProperty("--report-h", h + "px");
    });
    const stop = function () {
      from = null;
      bar.classList.remove("dragging");
    };
    bar.addEventListener("pointerup", stop);
    bar.addEventListener("pointercancel", stop);
  }

  // ---------------------------------------------------------------------------------------
  // The report: the file around the map.

  function facts(pairs) {
    const dl = el("dl", "facts");
    for (const [k, v] of pairs) {
      if (v === undefined) continue;
      dl.append(el("dt", null, k), el("dd", null, v));
    }
    return dl;
  }
  function orNone(v, text) {
    return v === null || v === undefined ? el("span", "empty", text || "unknown") : v;
  }
  function offsetText(n) {
    return n === null || n === undefined ? el("span", "empty", "unknown") :
           el("span", "mono", n + " (" + hexOffset(n) + ")");
  }

  // A table of rows from rowOf(i), paged by PAGE rows when it is long.
  const PAGE = 500;
  function pagedTable(box, heads, total, rowOf) {
    const table = el("table", "grid");
    const hr = el("tr");
    for (const [text, cls] of heads) hr.append(el("th", cls || null, text));
    table.append(el("thead", null, hr));
    const body = el("tbody");
    table.append(body);
    const pages = Math.max(1, Math.ceil(total / PAGE));
    let pager = null, field = null, said = null;
    const show = function (p) {
      p = clamp(p, 0, pages - 1);
      body.textContent = "";
      const from = p * PAGE, to = Math.min(total, from + PAGE);
      const frag = document.createDocumentFragment();
      for (let i = from; i < to; i++) {
        const tr = el("tr");
        for (const [v, cls] of rowOf(i)) tr.append(el("td", cls || null, v));
        frag.append(tr);
      }
      body.append(frag);
      if (pager) {
        field.value = String(p + 1);
        said.textContent = "of " + pages + " · rows " + from + "–" + (to - 1) + " of " + total;
        pager.dataset.page = String(p);
      }
    };
    if (pages > 1) {
      const go = function (d) {
        return el("button", null, d);
      };
      const first = go("«"), back = go("‹"), next = go("›"), last = go("»");
      field = el("input");
      field.type = "number";
      field.min = "1";
      field.max = String(pages);
      said = el("span", "muted");
      pager = el("div", "pager", first, back, "page", field, said, next, last);
      const at = function () {
        return Number(pager.dataset.page);
      };
      first.onclick = function () { show(0); };
      back.onclick = function () { show(at() - 1); };
      next.onclick = function () { show(at() + 1); };
      last.onclick = function () { show(pages - 1); };
      field.onchange = function () { show((parseInt(field.value, 10) || 1) - 1); };
      box.append(pager);
    }
    box.append(table);
    show(0);
  }

  // The layers of the model taken that begin before the end of the file (the list in
  // ds1-layers holds the first of them).
  function started() {
    return typeof info.layers_started === "number" ? info.layers_started : info.layers.length;
  }

  function modelName(m) {
    return m === "scan" ? "scan" : "header";
  }

  function buildSummary() {
    const box = $("tab-summary");
    box.textContent = "";
    const counted = started();
    box.append(facts([
      ["File", el("span", "mono", start.file)],
      ["Size", start.size + " bytes"],
      ["Grid", C + " × " + R + " cells" + (info.layer_cells ? " (" + info.layer_cells + " per layer)" :
                                                               " (the layers have no cells)")],
      ["Layers begin at", offsetText(info.layers_offset)],
      ["Layer model", modelName(info.model) + " (asked: " + info.asked + "): " +
                      plural(info.model_layers, "layer") + ", " + counted +
                      " beginning in the file, " + shown + " shown"],
      ["The other model", info.model === "scan" ?
         "header: " + (info.header_layers === null ? "unknown (the header is not whole)" :
                       plural(info.header_layers, "layer")) :
         "scan: " + plural(info.scan_layers, "layer")],
      ["Objects", (end.object_count === null ? "no count" : "count " + end.object_count) +
                  ", " + end.whole_objects + " whole" +
                  (end.objects_shown < end.whole_objects ? ", " + end.objects_shown + " shown" : "") +
                  (end.ends_early ? "; the file ends early" : "")],
      ["Bytes after the objects", orNone(end.bytes_after)],
      ["Colours", "colour function " + start.colours.function + " (ds1png's)"],
      ["Written by", start.tool + " " + start.version],
    ]));
    if (info.left_out) box.append(el("p", "notice warn", info.left_out));
    if (end.remarks.length) {
      box.append(el("h3", null, "Remarks"));
      const ul = el("ul", "remarks");
      for (const r of end.remarks) ul.append(el("li", null, r));
      box.append(ul);
    }
  }

  function buildHeader() {
    const box = $("tab-header");
    box.textContent = "";
    box.append(el("p", "muted", "The header's fields as stored, each at its offset in the file; " +
                                "columns = width + 1 = " + C + ", rows = height + 1 = " + R + "."));
    pagedTable(box, [["Field"], ["Offset", "num"], ["Hex offset"], ["Value", "num"], ["Hex"]],
               info.header.length, function (i) {
      const f = info.header[i];
      const held = f.value !== null;
      const placed = f.offset !== null;
      return [[f.name, "mono"], [placed ? f.offset : "not known", placed ? "num" : "empty"],
              [placed ? hexOffset(f.offset) : "", "mono"],
              [held ? f.value : "not held whole", held ? "num" : "empty"],
              [held ? hex8(f.value) : "", "hex"]];
    });
  }

  function buildNames() {
    const box = $("tab-names");
    box.textContent = "";
    $("names-count").textContent = "(" + names.length + ")";
    if (!names.length) {
      box.append(el("p", "empty", "The file holds no names."));
      return;
    }
    pagedTable(box, [["#", "num"], ["Offset", "num"], ["Hex offset"], ["Name"]], names.length,
               function (i) {
      const n = names[i];
      return [[i, "num"], [n.offset, "num"], [hexOffset(n.offset), "mono"], [n.text, "mono"]];
    });
  }

  function buildLayers() {
    const box = $("tab-layers");
    box.textContent = "";
    $("layers-count").textContent = "(" + started() + ")";
    box.append(facts([
      ["Model taken", modelName(info.model) + " (asked: " + info.asked + ")"],
      ["Layers by the header", orNone(info.header_layers, "unknown: the header is not whole")],
      ["Layers by the scan", String(info.scan_layers)],
      ["Grid", C + " × " + R + " = " + info.layer_cells + " cells per layer, " +
               info.layer_cells * 4 + " bytes"],
      ["Layers begin at", offsetText(info.layers_offset)],
    ]));
    box.append(el("h3", null, "Where each model places the object table"));
    const models = el("table", "grid");
    models.append(el("thead", null, el("tr", null, el("th", null, "Model"), el("th", "num", "Layers"),
                                        el("th", "num", "Objects at"), el("th", "num", "Object count"),
                                        el("th", "num", "Bytes after"), el("th", null, ""))));
    const mb = el("tbody");
    for (const [name, p] of [["header", info.by_header], ["scan", info.by_scan]]) {
      const tr = el("tr", info.model === name ? "current" : null,
                    el("td", null, name + (info.model === name ? " (taken)" : "")),
                    el("td", "num", p.layers),
                    el("td", "num", p.known ? p.objects_offset : ""),
                    el("td", "num", p.object_count === null ? "" : p.object_count),
                    el("td", "num", p.known ? p.bytes_after : ""),
                    el("td", "muted", !p.known ? "not known" :
                                      p.bytes_after === 0 ? "accounts for the file" :
                                      p.bytes_after > 0 ? "bytes follow the table" :
                                      "the file is short of it"));
      mb.append(tr);
    }
    models.append(mb);
    box.append(models);
    box.append(el("h3", null, "Layers of the " + modelName(info.model) + " model in the file"));
    if (info.layers.length < started())
      box.append(el("p", "muted", "The first " + info.layers.length + " of the " + started() +
                                  " layers that begin in the file:"));
    if (!info.layers.length) {
      box.append(el("p", "empty", "No layer of the model begins before the end of the file."));
    } else {
      pagedTable(box, [["Layer", "num"], ["Offset", "num"], ["Hex offset"], ["Cells held", "num"],
                       ["Of", "num"], [""]], info.layers.length, function (i) {
        const l = info.layers[i];
        const n = end.cells_held[i];
        return [[l.index, "num"], [l.offset, "num"], [hexOffset(l.offset), "mono"], [n, "num"],
                [info.layer_cells, "num"],
                [(n < info.layer_cells ? "the file ends inside it" : "") +
                 (i >= shown ? (n < info.layer_cells ? "; " : "") + "not shown" : ""), "muted"]];
      });
    }
    if (info.left_out) box.append(el("p", "notice warn", info.left_out));
  }

  function buildObjects() {
    const box = $("tab-objects");
    box.textContent = "";
    $("objects-count").textContent = "(" + end.whole_objects + ")";
    box.append(facts([
      ["Object count", end.object_count === null ? el("span", "empty", "not held by the file") :
                       String(end.object_count)],
      ["Count at", offsetText(end.objects_offset)],
      ["Whole objects", end.whole_objects + (end.ends_early ? " (the file ends before the last " +
                                                            "object the count promises)" : "")],
      ["Shown", end.objects_shown < end.whole_objects ?
                end.objects_shown + " (the first)" : String(end.objects_shown)],
      ["Bytes after", orNone(end.bytes_after)],
    ]));
    if (!end.objects_shown) return;
    if (!objects) {
      box.append(el("p", "empty", "Decoding…"));
      return;
    }
    const base = end.objects_offset;
    pagedTable(box, [["#", "num"], ["Offset", "num"], ["Type", "num"], ["param0", "num"],
                     ["param1", "num"], ["param2", "num"], ["param3", "num"]],
               end.objects_shown, function (i) {
      const o = i * 5;
      return [[i, "num"], [base === null ? "" : base + 4 + 20 * i, "num"], [objects[o], "num"],
              [objects[o + 1], "num"], [objects[o + 2], "num"], [objects[o + 3], "num"],
              [objects[o + 4], "num"]];
    });
  }

  function buildRemarks() {
    const box = $("tab-remarks");
    box.textContent = "";
    $("remarks-count").textContent = end.remarks.length ? "(" + end.remarks.length + ")" : "";
    if (info.left_out) box.append(el("p", "notice warn", info.left_out));
    if (!end.remarks.length) {
      box.append(el("p", "empty", "Nothing to remark: the file's parts agree."));
      return;
    }
    const ul = el("ul", "remarks");
    ul.id = "remarks";
    for (const r of end.remarks) ul.append(el("li", null, r));
    box.append(ul);
  }

  function bindTabs() {
    const tabs = $("tabs");
    tabs.addEventListener("click", function (e) {
      const b = e.target.closest("button[data-tab]");
      if (!b) return;
      for (const t of tabs.querySelectorAll("button[data-tab]")) {
        const on = t === b;
        t.setAttribute("aria-selected", on ? "true" : "false");
        $("tab-" + t.dataset.tab).hidden = !on;
      }
    });
  }

  // ---------------------------------------------------------------------------------------
  // The interface for scripts.

  api.state = function () {
    return {
      mode: st.mode, layer: st.layer, under: st.under, opacity: st.opacity,
      zoom: st.zoom, left: st.left, top: st.top, bits: [st.lo, st.hi],
      selected: st.selected ? [st.selected[0], st.selected[1]] : null,
      highlight: st.mark === null ? null : shownField(st.mark),
    };
  };

  api.view = function (opts) {
    opts = opts || {};
    const next = { mode: st.mode, layer: st.layer, under: st.under, opacity: st.opacity,
                   zoom: st.zoom, lo: st.lo, hi: st.hi };
    if (opts.mode !== undefined) {
      if (["layer", "sheet", "over"].indexOf(opts.mode) < 0)
        throw new RangeError("mode is layer, sheet or over");
      next.mode = opts.mode;
    }
    const layerOf = function (k, what) {
      if (!Number.isInteger(k) || k < 0 || k >= Math.max(1, shown))
        throw new RangeError(what + " is a layer from 0 to " + (shown - 1));
      return k;
    };
    if (opts.layer !== undefined) next.layer = layerOf(opts.layer, "layer");
    if (opts.under !== undefined) next.under = layerOf(opts.under, "under");
    if (opts.opacity !== undefined) {
      if (typeof opts.opacity !== "number" || !(opts.opacity >= 0 && opts.opacity <= 1))
        throw new RangeError("opacity is from 0 to 1");
      next.opacity = opts.opacity;
    }
    if (opts.zoom !== undefined) {
      if (typeof opts.zoom !== "number" || !(opts.zoom >= MIN_ZOOM && opts.zoom <= MAX_ZOOM))
        throw new RangeError("zoom is from 1/64 to 64");
      next.zoom = opts.zoom;
    }
    if (opts.bits !== undefined) {
      const b = opts.bits;
      if (!Array.isArray(b) || b.length !== 2 || !Number.isInteger(b[0]) ||
          !Number.isInteger(b[1]) || b[0] < 0 || b[0] > b[1] || b[1] > 31)
        throw new RangeError("bits are [LO, HI] with 0 <= LO <= HI <= 31");
      next.lo = b[0];
      next.hi = b[1];
    }
    for (const k of ["left", "top"]) {
      if (opts[k] !== undefined && (typeof opts[k] !== "number" || !Number.isFinite(opts[k])))
        throw new RangeError(k + " is a number of cells");
    }
    // A new zoom without a position keeps the middle of the window in place.
    if (next.zoom !== st.zoom && opts.left === undefined && opts.top === undefined) {
      const [vw, vh] = viewSize();
      zoomAbout(next.zoom, vw / 2, vh / 2);
    }
    Object.assign(st, next);
    if (opts.left !== undefined) st.left = opts.left;
    if (opts.top !== undefined) st.top = opts.top;
    apply();
    return api.state();
  };

  api.select = function (c, r) {
    if (c === null || c === undefined) {
      setSelected(null);
      return null;
    }
    checkCell(c, r);
    setSelected([c, r]);
    return [c, r];
  };

  api.highlight = function (value) {
    if (value === null || value === undefined) {
      st.mark = null;
    } else {
      if (!Number.isInteger(value) || value < -2147483648 || value > 4294967295)
        throw new RangeError("a value is a 32-bit integer");
      st.mark = value >>> 0;
    }
    apply();
    return api.state().highlight;
  };

  api.cellAt = function (clientX, clientY) {
    return cellAtClient(clientX, clientY);
  };

  api.value = function (k, c, r) {
    if (!Number.isInteger(k) || k < 0 || k >= shown || !Number.isInteger(c) ||
        !Number.isInteger(r) || c < 0 || r < 0 || c >= C || r >= R)
      return null;
    return valueAt(k, c, r);
  };

  // ---------------------------------------------------------------------------------------
  // Start: the report at once, then the objects and the layers decoded one by one.

  async function startPage() {
    start = readJson("ds1-start");
    names = readJson("ds1-names");
    info = readJson("ds1-layers");
    end = readJson("ds1-end");
    setColours(start.colours);
    if (!littleEndian)
      throw new Error("this page reads its data as little-endian fields, and this machine is not");
    if (typeof DecompressionStream !== "function")
      throw new Error("this browser has no DecompressionStream: the map cannot be decoded");

    C = info.columns;
    R = info.rows;
    shown = Math.min(info.shown | 0, info.layers.length);
    hasMap = shown > 0 && info.layer_cells > 0 && C > 0 && R > 0 && C * R === info.layer_cells;
    if (!hasMap) shown = 0;
    for (let k = 0; k < shown; k++) {
      held[k] = end.cells_held[k];
      loaded[k] = false;
      if (!(held[k] >= 0 && held[k] <= info.layer_cells))
        throw new Error("layer " + k + " holds " + held[k] + " cells of " + info.layer_cells);
    }
    st.under = shown > 1 ? 1 : 0;

    document.title = start.name + " – ds1view";
    $("title-name").textContent = start.name;
    $("title-info").textContent = C + " × " + R + " · " + plural(started(), "layer") +
                                  " (" + modelName(info.model) + " model) · " +
                                  plural(end.whole_objects, "object");
    if (info.left_out) {
      $("left-out").textContent = info.left_out;
      $("left-out").hidden = false;
    }
    if (!hasMap) {
      $("app").classList.add("no-map");
      const why = info.left_out ? "The page holds no cells of this map." :
                  !(info.layer_cells > 0) ?
                    "No map: the layers have no cells (width + 1 = " + C + ", height + 1 = " + R + ")." :
                    "No map: the file holds no layer of the " + modelName(info.model) + " model.";
      $("no-map").textContent = why;
      $("no-map").hidden = false;
    }

    buildSummary();
    buildHeader();
    buildNames();
    buildLayers();
    buildObjects();
    buildRemarks();
    bindTabs();
    buildControls();
    buildCellPanel();

    canvas = $("map");
    marks = $("marks");
    stage = $("stage");
    ctx = canvas.getContext("2d");
    mctx = marks.getContext("2d");
    if (hasMap) {
      sizeCanvas();
      fit();
      bindStage();
      bindSplitter();
      new ResizeObserver(function () {
        if (sizeCanvas()) render();
      }).observe(stage);
      window.addEventListener("resize", function () {
        if (sizeCanvas()) render();
      });
      // A change of devicePixelRatio alone (another screen, the browser's zoom) resizes the
      // backing store too.
      const watchRatio = function () {
        const q = matchMedia("(resolution: " + (window.devicePixelRatio || 1) + "dppx)");
        const changed = function () {
          q.removeEventListener("change", changed);
          if (sizeCanvas()) render();
          watchRatio();
        };
        q.addEventListener("change", changed);
      };
      watchRatio();
    }
    readAddress(true);
    window.addEventListener("hashchange", function () {
      readAddress(false);
    });
    apply();

    // The objects first (a small part, usually), then each layer; the map is drawn as its
    // layers arrive.
    if (end.objects_shown > 0) {
      setStatus("decoding the objects…");
      const fields = new Int32Array(end.objects_shown * 5);
      const n = await inflateFields("ds1-objects", fields);
      if (n !== fields.length)
        throw new Error("#ds1-objects holds " + n + " values, not the " + fields.length +
                        " of " + plural(end.objects_shown, "object"));
      objects = fields;
      buildObjects();
    }
    for (let k = 0; k < shown; k++) {
      setStatus("decoding layer " + k + " of " + shown + "…");
      const data = new Int32Array(info.layer_cells);
      const n = await inflateFields("ds1-layer-" + k, data);
      if (n !== held[k])
        throw new Error("#ds1-layer-" + k + " holds " + n + " cells, not the " + held[k] +
                        " the file holds");
      cells[k] = data;
      loaded[k] = true;
      // Redrawn where the layer shows; the key once its layer is there.
      if (st.mode === "sheet" || k === st.layer || (st.mode === "over" && k === st.under))
        render();
      if (k === st.layer) updateKey();
      updateCellPanel();
      updateHover();
      await nextTask();
    }
    setStatus(hasMap ? plural(shown, "layer") + " shown" : "report only");
    render();
    readyDone();
  }

  window.addEventListener("error", function (e) {
    if (e && e.error) fail(e.error);
  });
  try {
    startPage().catch(fail);
  } catch (x) {
    fail(x);
  }
})();
