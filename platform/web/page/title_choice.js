// The title picture of one's own: a file chosen on the start prompt.  A
// picture is converted to /chosen.dat at once (as titel-convert converts it),
// a data file is read as the intro will read it; either way the page says at
// once what it found.  The run then plays it (a broken data file ends the run
// with the intro's own message).
//
// `elements`: fileInput, ditherSelect (the converter's --dither for a
// picture), status and startButton; runtimeReady() tells whether the runtime
// (and so the converter) is there yet; shown(path), if given, is handed the
// data file made of the choice while it exists (for the poster).
function makeTitleChoice(elements) {
  // (No destructuring: the runtime's optimiser drops such declarations.)
  const fileInput = elements.fileInput;
  const ditherSelect = elements.ditherSelect;
  const status = elements.status;
  const startButton = elements.startButton;
  const runtimeReady = elements.runtimeReady;
  const shown = elements.shown || (() => {});
  // A data file's 8001 numbers fit in far less than 4 MB; a picture is
  // converted as titel-convert converts it, up to 8192x8192 and 256 MB.
  const kMaxTitelBytes = 4 << 20;
  const kMaxPictureBytes = 256 << 20;
  let chosenTitel = null;   // the Titel.dat bytes of the chosen file, once checked
  let chooseCount = 0;      // which choice is the latest: an earlier one still reading is dropped
  let choosing = null;      // the check of the chosen file, while it runs

  function isPicture(b) {
    const starts = (...sig) => sig.every((v, i) => b[i] === v);
    return starts(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a) || starts(0xff, 0xd8, 0xff) ||
      starts(0x47, 0x49, 0x46, 0x38) || (starts(0x42, 0x4d) && b.length >= 14);
  }

  // How the page converts: --fit and the --dither chosen (flags of
  // page_convert_pixels: bit 0 --fit, bit 1 --center, bits 2-3 the dither).
  const kDitherFlags = { none: 0, diffusion: 1, ordered: 2 };
  function pictureFlags() {
    return 1 | (kDitherFlags[ditherSelect.value] || 0) << 2;
  }

  // Converts the picture file `file` (already in /chosen) to /chosen.dat:
  // its header checked by the converter's code, its pixels decoded by the
  // browser and handed over in strips, then converted by the converter's
  // code.  {failed, message}, or null when choice `mine` is no longer the
  // latest.
  async function convertPicture(file, mine, flags) {
    const message = () => Module.UTF8ToString(Module.ccall('page_message', 'number', [], []));
    const size = Module.ccall('page_picture_header', 'number', ['string', 'number'],
                              ['/chosen', flags]);
    if (!size) return { failed: true, message: message() };
    let bitmap;
    try {
      // A photograph stands as its camera saw it: the EXIF orientation of a
      // JPEG turns (or mirrors) the picture before it is converted.
      bitmap = await createImageBitmap(file, { premultiplyAlpha: 'none',
                                               colorSpaceConversion: 'none',
                                               imageOrientation: 'from-image' });
    } catch (e) {
      return { failed: true, message: 'the browser cannot decode it (' + e.message + ')' };
    }
    try {
      if (mine !== chooseCount) return null;
      const w = bitmap.width, h = bitmap.height;
      const pixels = Module.ccall('page_picture_pixels', 'number', ['number', 'number'], [w, h]);
      if (!pixels) return { failed: true, message: message() };
      // Strips of about 4 MB, so that the whole picture is held once only.
      const rows = Math.max(1, Math.min(h, Math.floor((4 << 20) / (w * 4))));
      const canvas = new OffscreenCanvas(w, rows);
      const context = canvas.getContext('2d', { willReadFrequently: true });
      context.imageSmoothingEnabled = false;
      for (let y = 0; y < h; y += rows) {
        const n = Math.min(rows, h - y);
        context.clearRect(0, 0, w, rows);
        context.drawImage(bitmap, 0, y, w, n, 0, 0, w, n);
        Module.HEAPU8.set(context.getImageData(0, 0, w, n).data, pixels + y * w * 4);
      }
      const failed = Module.ccall('page_convert_pixels', 'number', ['string', 'number'],
                                  ['/chosen.dat', flags]);
      return { failed: failed !== 0, message: message() };
    } finally {
      bitmap.close();
    }
  }

  async function choose(file) {
    const mine = ++chooseCount;
    chosenTitel = null;
    startButton.disabled = true;
    try {
      const bytes = new Uint8Array(await file.slice(0, 16).arrayBuffer());
      if (mine !== chooseCount) return;
      const picture = isPicture(bytes);
      const limit = picture ? kMaxPictureBytes : kMaxTitelBytes;
      if (file.size > limit) {
        status.textContent = file.name + ' is larger than ' + (limit >> 20) + ' MB: ' +
          (picture ? 'not a picture the page converts' : 'not a title data file');
        return;
      }
      const whole = new Uint8Array(await file.arrayBuffer());
      if (mine !== chooseCount) return;
      Module.FS.writeFile('/chosen', whole);
      const message = () => Module.UTF8ToString(Module.ccall('page_message', 'number', [], []));
      if (picture) {
        const text = await convertPicture(file, mine, pictureFlags());
        if (text === null) return;  // a later choice took over
        if (text.failed) {
          status.textContent = file.name + ' cannot be the title picture: ' + text.message;
          return;
        }
        chosenTitel = Module.FS.readFile('/chosen.dat');
        shown('/chosen.dat');
        status.textContent = 'Title picture: ' + file.name + ', converted' +
          (text.message ? ' (' + text.message.replaceAll('\n', '; ') + ')' : '');
        return;
      }
      const code = Module.ccall('page_check_titel', 'number', ['string'], ['/chosen']);
      chosenTitel = Module.FS.readFile('/chosen');
      shown('/chosen');
      status.textContent = code === 0
        ? 'Title picture: ' + file.name
        : file.name + ' is neither a picture nor a title data file the intro shows (' +
          message() + '); starting plays it anyway, to that failure';
    } catch (e) {
      if (mine === chooseCount) status.textContent = file.name + ' could not be read: ' + e.message;
    } finally {
      if (mine === chooseCount) {
        try { Module.FS.unlink('/chosen'); } catch (e) { /* not made */ }
        try { Module.FS.unlink('/chosen.dat'); } catch (e) { /* not made */ }
        startButton.disabled = !runtimeReady();
      }
    }
  }

  // The chosen file checked (again), a check still reading dropped.
  function check() {
    const chosen = fileInput.files && fileInput.files[0];
    status.textContent = '';
    chosenTitel = null;
    if (chosen && runtimeReady()) {
      const checking = choose(chosen).finally(() => {
        if (choosing === checking) choosing = null;
      });
      choosing = checking;
    } else {
      chooseCount++;  // a check still reading is out of date
      startButton.disabled = !runtimeReady();
    }
  }
  fileInput.addEventListener('change', check);
  // Another dither converts the chosen picture again.
  ditherSelect.addEventListener('change', () => {
    if (fileInput.files && fileInput.files[0]) check();
  });

  return {
    // The file chosen, if any.
    get file() { return fileInput.files && fileInput.files[0]; },
    // The runtime is there: a file chosen before it came is checked now.
    runtimeReady() {
      const chosen = fileInput.files && fileInput.files[0];
      if (chosen) choosing = choose(chosen).finally(() => { choosing = null; });
    },
    // The Titel.dat bytes of the chosen file once its check has ended (null:
    // not one the intro can be given).
    async titel() {
      if (choosing) await choosing;
      return chosenTitel;
    },
  };
}
