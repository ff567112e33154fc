// Validates glTF files with the Khronos glTF-Validator; prints one JSON line per file:
// {"file", "errors", "warnings", "infos", "messages"}. Usage: node validate_gltf.js MODULE_DIR FILE...
const path = require('path');
const fs = require('fs');
const validator = require(path.join(process.argv[2], 'node_modules', 'gltf-validator'));

async function main() {
    let failed = false;
    for (const file of process.argv.slice(3)) {
        const dir = path.dirname(file);
        const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)), {
            uri: path.basename(file),
            maxIssues: 100,
            externalResourceFunction: (uri) => new Promise((resolve, reject) => {
                fs.readFile(path.join(dir, decodeURIComponent(uri)), (err, data) => err ? reject(err.toString()) : resolve(new Uint8Array(data)));
            }),
        });
        const issues = report.issues;
        const messages = issues.messages.filter(m => m.severity <= 1).map(m => `${m.code} ${m.pointer || ''} ${m.message}`);
        console.log(JSON.stringify({file, errors: issues.numErrors, warnings: issues.numWarnings, infos: issues.numInfos,
                                    messages, info: report.info}));
        if (issues.numErrors || issues.numWarnings) failed = true;
    }
    process.exit(failed ? 1 : 0);
}
main().catch(e => { console.error(e); process.exit(2); });
