// How the page's tests and its benchmark start Debian's Chromium: headless,
// WebGL through SwiftShader (no GPU needed), $CHROMIUM or /usr/bin/chromium.
// Handed to playwright-core's chromium.launch.
export const HEADLESS_CHROMIUM = {
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'],
};
