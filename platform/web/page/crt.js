// The CRT look on the page: the model of the player's --look crt
// (platform/look/crt_look.h, whose figures these are), drawn with WebGL
// at the canvas's own resolution.  Each of the 200 lines is the three guns'
// beams, a Gaussian profile across the line that widens with the gun's
// current; an aperture grille of red, green and blue stripes one pixel
// each; a little glow; all in linear light, the top rolled off softly.  No
// flicker: every frame is drawn the same way.  The glow here is four linear
// taps, a little coarser than the player's.

'use strict';

// Returns { draw(rgba) } drawing onto `canvas`, or null where WebGL (or its
// shader) is not to be had: the page then stays sharp.
function makeCrtLook(canvas) {
  const kVertex = `
attribute vec2 corner;
void main() { gl_Position = vec4(corner, 0.0, 1.0); }`;
  const kFragment = `
precision highp float;
uniform sampler2D screen;  // the currents (linear), nearest
uniform sampler2D soft;    // the same, filtered linearly: for the glow
uniform vec2 size;      // the canvas, in pixels
uniform float grille;   // 1: stripes; 0: too small for them
const float kSigmaDark = 0.16, kSigmaFull = 0.30, kEdge = 0.4, kMaskDim = 0.35;
const float kGain = 0.65, kGlow = 0.12, kKnee = 0.8;

vec3 toSrgb(vec3 l) {
  return mix(l * 12.92, 1.055 * pow(l, vec3(1.0 / 2.4)) - 0.055, step(0.0031308, l));
}
// A source pixel's currents; dark beyond the screen.
vec3 pixel(float x, float y) {
  if (x < 0.0 || x > 319.0 || y < 0.0 || y > 199.0) return vec3(0.0);
  return texture2D(screen, vec2((x + 0.5) / 320.0, (y + 0.5) / 200.0)).rgb;
}
// Line y's currents at this column: the two pixels, a soft edge between.
vec3 line(float y, float i, float w) {
  if (y < 0.0 || y > 199.0) return vec3(0.0);
  return mix(pixel(clamp(i, 0.0, 319.0), y), pixel(clamp(i + 1.0, 0.0, 319.0), y), w);
}
float profile(float d, float sigma) {
  return exp(-0.5 * (d / sigma) * (d / sigma)) / (sigma * 2.5066283);
}
// A beam of currents v at distance d (in line pitches) from its centre.
vec3 beam(vec3 v, float d) {
  float narrow = profile(d, kSigmaDark), wide = profile(d, kSigmaFull);
  return kGain * v * (narrow + sqrt(v) * (wide - narrow));
}
void main() {
  float u = gl_FragCoord.x * 320.0 / size.x - 0.5;
  float i = floor(u);
  float w = clamp((u - i - 0.5) / kEdge + 0.5, 0.0, 1.0);
  float t = (size.y - gl_FragCoord.y) * 200.0 / size.y - 0.5;
  float l = floor(t);
  float d = t - l;
  vec3 lit = beam(line(l, i, w), d) + beam(line(l + 1.0, i, w), 1.0 - d);
  float column = mod(floor(gl_FragCoord.x), 3.0);
  vec3 own = vec3(equal(vec3(column), vec3(0.0, 1.0, 2.0)));
  vec3 mask = grille > 0.5 ? mix(vec3(kMaskDim), vec3(1.0), own)
                           : vec3((1.0 + 2.0 * kMaskDim) / 3.0);
  // The glow: four linear taps around the spot, about 4 pixels by 2 lines.
  vec2 at = vec2((u + 0.5) / 320.0, (t + 0.5) / 200.0);
  vec2 step2 = vec2(1.5 / 320.0, 0.75 / 200.0);
  vec3 glow = 0.25 * (texture2D(soft, at + step2).rgb + texture2D(soft, at - step2).rgb +
                      texture2D(soft, at + vec2(step2.x, -step2.y)).rgb +
                      texture2D(soft, at + vec2(-step2.x, step2.y)).rgb);
  vec3 sum = lit * mask + kGlow * glow;
  vec3 rolled = kKnee + (1.0 - kKnee) * (1.0 - exp(-max(sum - kKnee, 0.0) / (1.0 - kKnee)));
  gl_FragColor = vec4(toSrgb(clamp(mix(sum, rolled, step(kKnee, sum)), 0.0, 1.0)), 1.0);
}`;

  let gl = null;
  try {
    gl = canvas.getContext('webgl', { alpha: false, antialias: false, depth: false });
  } catch (e) { /* no WebGL */ }
  if (!gl) return null;
  function shader(type, source) {
    const s = gl.createShader(type);
    gl.shaderSource(s, source);
    gl.compileShader(s);
    if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) {
      console.warn('intro: the CRT look does not compile: ' + gl.getShaderInfoLog(s));
      return null;
    }
    return s;
  }
  const vertex = shader(gl.VERTEX_SHADER, kVertex);
  const fragment = shader(gl.FRAGMENT_SHADER, kFragment);
  if (!vertex || !fragment) return null;
  const program = gl.createProgram();
  gl.attachShader(program, vertex);
  gl.attachShader(program, fragment);
  gl.linkProgram(program);
  if (!gl.getProgramParameter(program, gl.LINK_STATUS)) {
    console.warn('intro: the CRT look does not link: ' + gl.getProgramInfoLog(program));
    return null;
  }
  gl.useProgram(program);
  const corners = gl.createBuffer();
  gl.bindBuffer(gl.ARRAY_BUFFER, corners);
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
  const corner = gl.getAttribLocation(program, 'corner');
  gl.enableVertexAttribArray(corner);
  gl.vertexAttribPointer(corner, 2, gl.FLOAT, false, 0, 0);
  // The screen's colours take only the levels 00, 55, AA and FF: linear,
  // eight bits hold them closely enough (0, 23, 103, 255).
  const toLinear = new Uint8Array(256);
  for (let c = 0; c < 256; ++c) {
    const v = c / 255;
    toLinear[c] = Math.round(255 * (v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4));
  }
  function makeTexture(unit, filter) {
    const texture = gl.createTexture();
    gl.activeTexture(gl.TEXTURE0 + unit);
    gl.bindTexture(gl.TEXTURE_2D, texture);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, filter);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, filter);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 320, 200, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
  }
  makeTexture(0, gl.NEAREST);
  makeTexture(1, gl.LINEAR);
  const sizeAt = gl.getUniformLocation(program, 'size');
  const grilleAt = gl.getUniformLocation(program, 'grille');
  gl.uniform1i(gl.getUniformLocation(program, 'screen'), 0);
  gl.uniform1i(gl.getUniformLocation(program, 'soft'), 1);

  // Drawn at the next animation frame, the latest picture only: where the
  // GPU is slow (or a processor stands in for it) frames are dropped, and
  // the intro's own time never waits for them.
  const latest = new Uint8Array(320 * 200 * 4);
  let fresh = false;
  let pending = false;
  function drawNow() {
    pending = false;
    if (gl.isContextLost()) return;
    const ratio = window.devicePixelRatio || 1;
    const width = Math.max(1, Math.round(canvas.clientWidth * ratio));
    const height = Math.max(1, Math.round(canvas.clientHeight * ratio));
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    if (fresh) {
      for (let unit = 0; unit < 2; ++unit) {
        gl.activeTexture(gl.TEXTURE0 + unit);
        gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, 320, 200, gl.RGBA, gl.UNSIGNED_BYTE, latest);
      }
      fresh = false;
    }
    gl.viewport(0, 0, width, height);
    gl.uniform2f(sizeAt, width, height);
    gl.uniform1f(grilleAt, width >= 640 ? 1 : 0);
    gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
  }

  return {
    // Draws `rgba` (320 x 200 canvas bytes, copied; null: the last again,
    // as after a change of size) at the canvas's size on the page: in the
    // next animation frame, or with `now` (called in a frame's callback) in
    // this one.
    draw(rgba, now) {
      if (rgba) {
        for (let i = 0; i < latest.length; ++i) latest[i] = toLinear[rgba[i]];
        fresh = true;
      }
      if (now) {
        drawNow();
      } else if (!pending) {
        pending = true;
        requestAnimationFrame(drawNow);
      }
    },
  };
}
