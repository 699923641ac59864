// Measures the bridge from the page's side and reports through the log.
const b = window.__TESSNODE__;
const log = (message) => b.invoke('log_frontend_message', { category: 'general', message });

function firstPaint() {
  return new Promise((resolve) => {
    const seen = performance.getEntriesByName('first-contentful-paint');
    if (seen.length) return resolve(seen[0].startTime);
    new PerformanceObserver((list) => {
      const e = list.getEntriesByName('first-contentful-paint');
      if (e.length) resolve(e[0].startTime);
    }).observe({ type: 'paint', buffered: true });
    // Engines without paint timing: the first frame after load.
    requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now())));
  });
}

function stats(times) {
  const s = [...times].sort((a, c) => a - c);
  const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
  return { calls: s.length, median_ms: at(0.5), p90_ms: at(0.9), p99_ms: at(0.99), mean_ms: s.reduce((x, y) => x + y, 0) / s.length };
}

// Per-call times of `calls` sequential calls; the clock is coarse, so calls are also timed in
// blocks of 100 and the block medians reported.
async function roundTrips(cmd, calls) {
  const each = [];
  const blocks = [];
  for (let i = 0; i < calls; i += 100) {
    const t0 = performance.now();
    for (let j = 0; j < 100; ++j) {
      const t = performance.now();
      await b.invoke(cmd, {});
      each.push(performance.now() - t);
    }
    blocks.push((performance.now() - t0) / 100);
  }
  return { each: stats(each), per_call_in_blocks_of_100: stats(blocks) };
}

async function events(count) {
  let n = 0;
  let inOrder = true;
  let t0 = 0;
  const done = new Promise((resolve) => {
    const handler = b.transformCallback((m) => {
      if (m.payload.n !== n) inOrder = false;
      n += 1;
      if (n === count) resolve(performance.now());
    });
    b.invoke('plugin:event|listen', { event: 'bench_event', handler }).then(() => {
      t0 = performance.now();
      b.invoke('bench_emit', { count });
    });
  });
  const end = await done;
  return { count, ms: end - t0, per_second: Math.round(count / ((end - t0) / 1000)), in_order: inOrder };
}

async function main() {
  const paint = await firstPaint();
  await log('bench paint ' + JSON.stringify({ epoch_ms: performance.timeOrigin + paint, since_origin_ms: paint }));
  await roundTrips('bench_ping', 500);  // warm-up
  await log('bench ping ' + JSON.stringify(await roundTrips('bench_ping', 10000)));
  await log('bench version ' + JSON.stringify(await roundTrips('plugin:app|version', 10000)));
  await log('bench events ' + JSON.stringify(await events(100000)));
  await log('bench done');
}

main().catch((e) => log('bench error ' + String(e)));
