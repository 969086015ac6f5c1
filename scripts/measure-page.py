#!/usr/bin/env python3
"""measure-page's analysis of the bursts of light, on top of the avsync kit's own (avsync.py).
  measure-page.py ref KIT RECORDER DATADIR REFDIR     -> REFDIR/steps.json: the screen of every step
  measure-page.py run KIT RUNDIR REFDIR CORRECTION_MS   -> RUNDIR/result.json, three lines
  measure-page.py summary KIT RUNDIR...                 per run and over all runs
The page's screen fills the grabbed window, so each grab's mean brightness is on the scale of the
recorder's pictures.  Every grab is matched to the screen of one step of the run (the recorder's
--at at every step), and the kit's terminal analysis times each flash burst's first light-on and
last light-off and the title picture against their sound.  Only the grabs between the key that
started the run and the closing of the browser count (driver.json)."""
import json, os, sys
import numpy as np

REFRESH_MS = 1000 / 60


def load_kit(kit):
    sys.path.insert(0, kit)
    import avsync
    return avsync


def step_reference(avsync, recorder, datadir, ref):
    """The screen at the middle of every step of the run, from the recorder's --at: the page shows
    the screen as it stands when its moment is heard, between the 70 Hz frames too.  Kept as
    REFDIR/steps.json: per screen that came into being, its step and a digest of its pixels."""
    import hashlib, subprocess
    out = ref + '/steps'
    os.makedirs(out, exist_ok=True)
    steps = int(15.5 * avsync.CLOCK / avsync.STEP)
    at = lambda k: (k * avsync.STEP + avsync.STEP // 2) / avsync.CLOCK
    args = [x for k in range(steps) for x in ('--at', '%.6f' % at(k))]
    # (the moments past the end of the run are refused, and the recorder says so in its status)
    subprocess.run([recorder, '--quiet', '--dir', datadir, '--scenes', out, *args],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # one file a moment, named by it to the millisecond (steps are 1.7 ms apart): in order
    shots = sorted((float(f[3:-4]), f) for f in os.listdir(out) if f.startswith('at-'))
    onsets, last = [], None
    for k, (t, f) in enumerate(shots):
        if abs(t - at(k)) > 0.001:
            sys.exit('the recorder\'s screens are not one a step (%s)' % f)
        digest = hashlib.sha1(avsync.load_png(out + '/' + f).tobytes()).hexdigest()
        if digest != last:
            onsets.append({'step': k, 'digest': digest})
            last = digest
    if len(onsets) < 100:
        sys.exit('the recorder made no screens of the steps')
    json.dump(onsets, open(ref + '/steps.json', 'w'))
    print('reference: %d screens over %d steps' % (len(onsets), steps))


def screen_offsets(avsync, cut, onsets, s, t_of):
    """Each grab, sampled at the centres of the 320x200 pixels, is matched to a screen of the run:
    the first one after the last matched that looks so (the bursts of light repeat screens).  A
    screen is shown at the first poll that returned it (midpoint of that poll's end and the end of
    the poll before); only screens whose show time is known within 3.5 ms count (a poll of an
    800x600 screen takes under 1 ms, of 1600x1200 about 3 ms), and only those that do not come
    again nearby."""
    import hashlib
    where = {}
    for i, o in enumerate(onsets):
        where.setdefault(o['digest'], []).append(i)
    X, Y, W, H = [int(v) for v in open(cut + '/geom.txt').read().split()]
    xs = (np.arange(320) * W // 320 + W // 640).astype(int)
    ys = (((np.arange(200) + 0.5) * H) / 200).astype(int)
    polls = np.loadtxt(cut + '/polls.log', dtype=np.int64).reshape(-1, 4)
    first = {}
    for p in np.flatnonzero(polls[:, 2] == 1):
        prev_end = polls[p - 1, 1] if p > 0 else polls[p, 0]
        first.setdefault(int(polls[p, 3]), ((prev_end + polls[p, 1]) / 2e9, (polls[p, 1] - prev_end) / 1e6))
    shown, last, unknown, n = {}, -1, 0, W * H * 4
    with open(cut + '/grabs.bin', 'rb') as f:
        g = 0
        while len(b := f.read(n)) == n:
            rgb = np.ascontiguousarray(np.frombuffer(b, dtype=np.uint8).reshape(H, W, 4)[ys][:, xs][:, :, 2::-1])
            later = [i for i in where.get(hashlib.sha1(rgb.tobytes()).hexdigest(), []) if i > last]
            # the run begins black: what the page shows before (the prompt's poster) is not of it
            later = later if last >= 0 or later[:1] == [0] else []
            if later:
                last = later[0]
                if g in first:
                    shown.setdefault(last, first[g])
            else:
                unknown += 1
            g += 1
    # A screen that comes again within half a second (the bursts of light: two screens in turn,
    # each for less than a refresh of the page) cannot be told from its repeats when the page
    # skips some: only screens seen once in their neighbourhood count (the light edges time the
    # bursts).
    steps = np.array([o['step'] for o in onsets])
    near = int(0.5 * avsync.CLOCK / avsync.STEP)
    alone = {i for i in range(len(onsets)) if all(
        abs(steps[j] - steps[i]) > near for j in where[onsets[i]['digest']] if j != i)}
    offs = []
    for i, (t, gap) in shown.items():
        h = avsync.heard_time(s, t_of, onsets[i]['step'] * avsync.STEP)
        if i and i in alone and h is not None and gap <= 3.5:
            offs.append((t - h) * 1000)
    return offs, {'pictures_seen': len(shown), 'pictures': len(onsets), 'grabs_unmatched': unknown}


def cut_run(rundir):
    """The grabs between the key that started the run and the closing of the browser, as a run
    folder of their own (cut/: polls.log and grabs.bin renumbered, geom.txt), and the same polls
    with each grab's mean brightness added, as the kit's luma mode writes them (edges/)."""
    x, y, w, h = [int(v) for v in open(rundir + '/geom.txt').read().split()]
    n = w * h * 4
    polls = np.loadtxt(rundir + '/polls.log', dtype=np.int64).reshape(-1, 4)
    driver = {k: int(v) for k, v in json.load(open(rundir + '/driver.json')).items()}
    keep = (polls[:, 0] >= driver['started_ns']) & (polls[:, 1] <= driver['closing_ns'])
    # the poll before the first one kept, for the kit's "shown between two polls"
    first = max(0, int(np.argmax(keep)) - 1)
    last = len(keep) - 1 - int(np.argmax(keep[::-1]))
    polls = polls[first:last + 1].copy()
    base = int(polls[0, 3])
    polls[0, 2] = 1  # the first poll kept shows what was there
    polls[:, 3] -= base
    cut, edges = os.path.join(rundir, 'cut'), os.path.join(rundir, 'edges')
    os.makedirs(cut, exist_ok=True)
    os.makedirs(edges, exist_ok=True)
    open(cut + '/geom.txt', 'w').write('%d %d %d %d\n' % (x, y, w, h))
    lum = []
    with open(rundir + '/grabs.bin', 'rb') as f, open(cut + '/grabs.bin', 'wb') as g:
        f.seek(base * n)
        for _ in range(int(polls[-1, 3]) + 1):
            b = f.read(n)
            g.write(b)
            lum.append(float(np.frombuffer(b, dtype=np.uint8).reshape(-1, 4)[:, :3].mean()))
    np.savetxt(cut + '/polls.log', polls, fmt='%d')
    with open(edges + '/polls.log', 'w') as f:
        for t0, t1, ch, k in polls:
            f.write('%d %d %d %d %.3f\n' % (t0, t1, ch, k, lum[k]))
    return cut, edges


def run(kit, rundir, ref, corr):
    avsync = load_kit(kit)
    states = json.load(open(ref + '/ref.json'))['states']
    s = avsync.sound_of_run(rundir, ref)
    err = open(rundir + '/intro.err', errors='replace').read()
    res = {k: s.get(k) for k in ('entries', 'entries_exact', 'glitches', 'inserted', 'lost', 'stopped_at_s')}
    res['went_silent'] = s.get('silent_capture', False) or 'playing without sound' in err
    res['offsets_ms'] = []
    if 'lagmap' not in s:
        res['error'] = 'no sound heard'
    else:
        t_of, _ = avsync.timeline(rundir)
        cut, edges = cut_run(rundir)
        offs, more = screen_offsets(avsync, cut, json.load(open(ref + '/steps.json')), s, t_of)
        res.update(more)
        res['offsets_ms'] = [round(v - corr, 2) for v in offs]
        offs, more = avsync.terminal_offsets(edges, states, s, t_of)
        res.update(more)
        res['edges_ms'] = [round(v - corr, 2) for v in offs]
        os.remove(cut + '/grabs.bin')
    json.dump(res, open(rundir + '/result.json', 'w'))
    print('  sound: %d/%d entries exact, %d glitches (%d samples inserted, %d lost)%s, went silent: %s' % (
        res['entries_exact'] or 0, res['entries'] or 0, res['glitches'] or 0, res['inserted'] or 0,
        res['lost'] or 0, '' if res['stopped_at_s'] is None else ', sound stopped at %.2f s' % res['stopped_at_s'],
        'YES' if res['went_silent'] else 'no'))
    print('  every screen matched: %s (%d of %d screens of the run seen, %d grabs unknown)' % (
        stats(res['offsets_ms']), res.get('pictures_seen', 0), res.get('pictures', 0), res.get('grabs_unmatched', 0)))
    print('  ' + edge_line(res))


def edge_line(r):
    if 'edges_ms' not in r:
        return 'light edges: none (%s)' % r.get('error', '?')
    v = np.array(r['edges_ms'])
    names = ['on', 'off'] * ((len(v) - 1) // 2) + ['title']
    each = ' '.join('%s %+.1f' % (k, x) for k, x in zip(names, v))
    paired = '' if r['edges_paired'] else ' (NOT PAIRED: %d of %d edges found)' % (r['edges_found'], r['edges_expected'])
    return 'light edges (ms, picture minus sound): %s | %s%s' % (each, stats(v), paired)


def stats(v):
    v = np.asarray(v)
    if not len(v):
        return 'n=0'
    return 'n=%d mean %+.1f sd %.1f max |%.1f|, %d beyond one refresh (%.1f ms)' % (
        len(v), v.mean(), v.std(), np.abs(v).max(), int((np.abs(v) > REFRESH_MS).sum()), REFRESH_MS)


def summary(kit, dirs):
    edges, pictures = [], []
    for d in dirs:
        name = os.path.basename(d)
        try:
            e = w = json.load(open(d + '/result.json'))
        except (OSError, ValueError):
            print('  %-8s no result' % name)
            continue
        edges += e.get('edges_ms', [])
        pictures += w['offsets_ms']
        print('  %-8s sound %d/%d entries exact, %d glitches | pictures %s | edges %s' % (
            name, w['entries_exact'], w['entries'], w['glitches'], stats(w['offsets_ms']),
            stats(e.get('edges_ms', []))))
    print('  all runs: every screen matched: %s' % stats(pictures))
    print('  all runs: light edges:           %s' % stats(edges))


if __name__ == '__main__':
    a = sys.argv[1:]
    if a[0] == 'ref': step_reference(load_kit(a[1]), a[2], a[3], a[4])
    elif a[0] == 'run': run(a[1], a[2], a[3], float(a[4]))
    elif a[0] == 'summary': summary(a[1], a[2:])
    else: sys.exit(__doc__)
