// Map pictures drawn and encoded by the browser, as a user's map would come,
// for the tests that make globes of them.

// Bytes leave the page as base64, which is quicker than an array of numbers.
export async function definePageHelpers(page) {
  await page.evaluate(() => {
    window.asBase64 = (blob) => new Promise((done) => {
      const reader = new FileReader();
      reader.onload = () => done(reader.result.slice(reader.result.indexOf(',') + 1));
      reader.readAsDataURL(blob);
    });
  });
}

// A map picture drawn and encoded by the browser: soft bands of colour,
// sharp-edged discs and fine stripes (which resampling shows), and where
// asked a half-transparent region, which is flattened onto black. Or night
// lights: specks and clusters of light of many levels on black.
export async function drawnPicture(page, { width, height, type, alpha = false, lights = false }) {
  await definePageHelpers(page);
  const bytes = await page.evaluate(async ({ width, height, type, alpha, lights }) => {
    const canvas = new OffscreenCanvas(width, height);
    const context = canvas.getContext('2d');
    if (lights) {
      context.fillStyle = '#000';
      context.fillRect(0, 0, width, height);
      let seed = 7;
      const random = () => (seed = (seed * 16807) % 2147483647) / 2147483647;
      for (let i = 0; i < 20000; i++) {
        const level = Math.round(40 + 200 * random() ** 2);
        context.fillStyle = `rgb(${level}, ${Math.round(level * 0.85)}, ${Math.round(level * 0.5)})`;
        context.fillRect(random() * width, (0.2 + 0.6 * random()) * height, 1 + 4 * random(), 1 + 3 * random());
      }
      return asBase64(await canvas.convertToBlob({ type, quality: 0.92 }));
    }
    const across = context.createLinearGradient(0, 0, width, height);
    across.addColorStop(0, '#1a3d7c');
    across.addColorStop(0.5, '#3f8f4a');
    across.addColorStop(1, '#d9c27a');
    context.fillStyle = across;
    context.fillRect(0, 0, width, height);
    for (let i = 0; i < 12; i++) {
      context.fillStyle = `hsl(${i * 30}, 70%, ${35 + (i % 3) * 15}%)`;
      context.beginPath();
      context.arc(((i * 0.37) % 1) * width, ((i * 0.61) % 1) * height, height / 12, 0, 2 * Math.PI);
      context.fill();
    }
    context.fillStyle = '#fff';
    for (let x = width / 10; x < width / 4; x += 6) {
      context.fillRect(x, height / 3, 2, height / 3);
    }
    if (alpha) {
      context.clearRect(width * 0.6, height * 0.1, width * 0.3, height * 0.3);
      context.fillStyle = 'rgba(255, 120, 30, 0.5)';
      context.fillRect(width * 0.6, height * 0.1, width * 0.3, height * 0.3);
    }
    return asBase64(await canvas.convertToBlob({ type, quality: 0.92 }));
  }, { width, height, type, alpha, lights });
  return Buffer.from(bytes, 'base64');
}
