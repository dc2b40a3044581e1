//@target photoshop
// Velbrook resize: run from the image editor's File > Scripts menu to resize
// the active document with the Velbrook filter module (Velbrook64.8bf).
//
// A filter cannot change a document's size, so the resize takes two runs of
// the module: "first step" captures the image, the document is resized, and
// "second step" fills the resized document with the capture resampled to the
// new size. This script asks for the size and sharpness, checks that the
// module can run, drives the three steps and, when anything fails after the
// capture, steps back in the history so the image is never left resized
// without its pixels.
//
// Written in ExtendScript's ES3 subset. The logic lives in VelbrookResize
// apart from the dialog; defining VELBROOK_RESIZE_NO_DIALOG before loading the
// script skips the dialog so that VelbrookResize.run(options) can be driven
// without a user interface.

var VelbrookResize = (function () {
    // The module's scripting event and codes, as its terminology declares them.
    var EVENT = "qzVb";
    var KEY_ACTION = "Act ";
    var KEY_SHARPNESS = "Ksrp";
    var KEY_RESULT = "Rslt";
    var KEY_VERSION = "KVrs";
    var TYPE_ACTION = "TAct";
    var TYPE_SHARPNESS = "TShr";
    var STATUS_OK = "OK  ";

    var SHARPNESS_CODES = { smoother: "Smth", normal: "Nrml", sharper: "Srpr" };
    var SHARPNESS_NAMES = ["smoother", "normal", "sharper"];

    // The module addresses rows and columns with signed 16-bit coordinates.
    var MAX_SIDE = 32767;
    // It captures the image into one host buffer, whose size is a signed
    // 32-bit count of bytes: width x height x 3 (red, green, blue).
    var MAX_CAPTURE_BYTES = 2147483647;

    var INSTALL_HINT = "put Velbrook64.8bf in the image editor's Plug-ins " +
        "folder and restart the editor";

    // --- Talking to the module ------------------------------------------

    function id(code) {
        return charIDToTypeID(code);
    }

    // Runs the module with one action and returns its answer descriptor.
    // Throws when the editor refuses the call or the step reports an error,
    // and when the answer's status is not "OK  ".
    function runAction(action, sharpnessCode) {
        var command = new ActionDescriptor();
        command.putEnumerated(id(KEY_ACTION), id(TYPE_ACTION), id(action));
        if (sharpnessCode) {
            command.putEnumerated(id(KEY_SHARPNESS), id(TYPE_SHARPNESS),
                id(sharpnessCode));
        }
        var answer = executeAction(id(EVENT), command, DialogModes.NO);
        var status = answerStatus(answer);
        if (status !== STATUS_OK) {
            throw new Error("the module answered \"" + status + "\" to \"" +
                action + "\"");
        }
        return answer;
    }

    function answerStatus(answer) {
        if (!answer || !answer.hasKey(id(KEY_RESULT))) {
            return "no status";
        }
        return typeIDToCharID(answer.getEnumerationValue(id(KEY_RESULT)));
    }

    // Asks the module for its version text; throws with a user-facing
    // message when the module is missing or does not answer as expected.
    function moduleVersion() {
        var answer;
        try {
            answer = runAction("GVrs");
        } catch (e) {
            throw new Error("Velbrook is not installed or cannot run (" +
                e.message + "): " + INSTALL_HINT + ".");
        }
        if (!answer.hasKey(id(KEY_VERSION))) {
            throw new Error("The Velbrook module gave no version: " +
                INSTALL_HINT + ".");
        }
        return answer.getString(id(KEY_VERSION));
    }

    // --- The document ---------------------------------------------------

    function hasSelection(doc) {
        try {
            doc.selection.bounds;
            return true;
        } catch (e) {
            return false;
        }
    }

    // The editor enables the module only on a layer without a layer mask;
    // the document model does not say, so ask the active layer's descriptor.
    function hasLayerMask() {
        var ref = new ActionReference();
        ref.putEnumerated(id("Lyr "), id("Ordn"), id("Trgt"));
        var layer;
        try {
            layer = executeActionGet(ref);
        } catch (e) {
            return false;
        }
        var key = stringIDToTypeID("hasUserMask");
        return layer.hasKey(key) && layer.getBoolean(key);
    }

    // The editor runs a filter on pixels only: on a text layer, a smart
    // object, an adjustment or fill layer or a group it disables the module,
    // which the script would otherwise take for a missing module. Returns
    // the message for such an active layer, or "".
    function layerProblem(doc) {
        var layer;
        try {
            layer = doc.activeLayer;
        } catch (e) {
            return "";
        }
        var again = ", then run the script again.";
        if (layer.typename == "LayerSet") {
            return "Velbrook cannot run on a layer group: select a pixel " +
                "layer in the Layers panel" + again;
        }
        if (layer.kind == LayerKind.NORMAL) {
            return "";
        }
        if (layer.kind == LayerKind.TEXT) {
            return "Velbrook cannot run on a text layer: choose Layer > " +
                "Rasterize > Type, or select a pixel layer" + again;
        }
        if (layer.kind == LayerKind.SMARTOBJECT) {
            return "Velbrook cannot run on a smart object: choose Layer > " +
                "Rasterize > Smart Object, or select a pixel layer" + again;
        }
        return "Velbrook cannot run on an adjustment or fill layer: select " +
            "a pixel layer, or choose Layer > Flatten Image" + again;
    }

    // What the module would refuse inside the capture, with only the
    // editor's out-of-memory text to show for it: a side beyond its
    // coordinates, or more bytes than one capture buffer holds.
    function sizeProblem(doc) {
        var size = documentSize(doc);
        var shown = size.width + " x " + size.height + " pixels";
        if (size.width > MAX_SIDE || size.height > MAX_SIDE) {
            return "Velbrook resizes images of at most " + MAX_SIDE +
                " pixels a side; this one is " + shown + ": reduce it " +
                "with Image > Image Size first, then run the script again.";
        }
        if (size.width * size.height * 3 > MAX_CAPTURE_BYTES) {
            return "This image (" + shown + ") is more than Velbrook can " +
                "capture at once (2 GiB of RGB): reduce it with Image > " +
                "Image Size first, then run the script again.";
        }
        return "";
    }

    // Returns a message saying why the module cannot run on doc, or "" when
    // it can. These are the conditions under which the editor keeps the
    // filter enabled, and the sizes the module takes. The editor's
    // enumerated values are compared with ==, the way its scripting
    // documents them.
    function documentProblem(doc) {
        if (doc.mode != DocumentMode.RGB) {
            return "Velbrook resizes RGB images only: choose Image > Mode > " +
                "RGB Color, then run the script again.";
        }
        if (doc.bitsPerChannel != BitsPerChannelType.EIGHT) {
            return "Velbrook resizes 8-bit images only: choose Image > Mode > " +
                "8 Bits/Channel, then run the script again.";
        }
        if (hasSelection(doc)) {
            return "Velbrook resizes the whole image: choose Select > " +
                "Deselect, then run the script again.";
        }
        var layer = layerProblem(doc);
        if (layer) {
            return layer;
        }
        if (hasLayerMask()) {
            return "Velbrook cannot run on a layer with a layer mask: apply " +
                "or delete the mask, then run the script again.";
        }
        return sizeProblem(doc);
    }

    function activeDocumentProblem() {
        if (app.documents.length === 0) {
            return "No image is open: open the image to resize, then run " +
                "the script again.";
        }
        return documentProblem(app.activeDocument);
    }

    // Runs fn with the ruler in pixels, so that sizes read and given are
    // pixels whatever the user's preference, and puts the preference back.
    function inPixels(fn) {
        var saved = app.preferences.rulerUnits;
        app.preferences.rulerUnits = Units.PIXELS;
        try {
            return fn();
        } finally {
            app.preferences.rulerUnits = saved;
        }
    }

    function documentSize(doc) {
        return inPixels(function () {
            return {
                width: Math.round(doc.width.as("px")),
                height: Math.round(doc.height.as("px"))
            };
        });
    }

    // --- The new size ---------------------------------------------------

    function isNumber(value) {
        return typeof value === "number" && !isNaN(value) && isFinite(value);
    }

    // The new size in whole pixels from the current size and the options:
    // unit "px" or "percent", width, height, keepAspect. With keepAspect the
    // height follows the width and options.height is not read.
    // Throws with a user-facing message when the size is not usable.
    function targetSize(current, options) {
        var percent = options.unit === "percent";
        var width = options.width;
        var height = options.keepAspect ? width : options.height;
        if (!isNumber(width) || !isNumber(height) || width <= 0 ||
                height <= 0) {
            throw new Error("Enter the width and the height as numbers greater than 0.");
        }
        var size;
        if (percent) {
            size = {
                width: Math.round(current.width * width / 100),
                height: Math.round(current.height * height / 100)
            };
        } else {
            size = {
                width: Math.round(width),
                height: options.keepAspect ?
                    Math.round(current.height * width / current.width) :
                    Math.round(height)
            };
        }
        size.width = Math.max(1, size.width);
        size.height = Math.max(1, size.height);
        if (size.width > MAX_SIDE || size.height > MAX_SIDE) {
            throw new Error("Velbrook resizes to at most " + MAX_SIDE +
                " pixels a side; " + size.width + " x " + size.height +
                " is too large: enter a smaller size.");
        }
        return size;
    }

    function sharpnessCode(name) {
        var code = SHARPNESS_CODES[name === undefined ? "normal" : name];
        if (typeof code !== "string") {
            throw new Error("Unknown sharpness \"" + name +
                "\": use smoother, normal or sharper.");
        }
        return code;
    }

    // --- The resize -----------------------------------------------------

    function resizeTo(doc, size) {
        inPixels(function () {
            doc.resizeImage(new UnitValue(size.width, "px"),
                new UnitValue(size.height, "px"), doc.resolution,
                ResampleMethod.BICUBIC);
        });
    }

    // The capture, the resize and the rendering. The resampling method of
    // the resize does not matter for the active layer, whose every pixel the
    // module writes; bicubic serves any other layer of the document.
    // progress.captured tells the caller that the module holds a capture.
    function resizeWithModule(doc, size, sharpness, progress) {
        runAction("Stp1");
        progress.captured = true;
        resizeTo(doc, size);
        runAction("Stp2", sharpness);
    }

    function failure(message) {
        return { ok: false, message: message };
    }

    // Resizes the active document. options: unit ("px" or "percent"), width,
    // height, keepAspect, sharpness ("smoother", "normal" or "sharper").
    // Returns { ok, message, width, height, version }: the message is for
    // the user, the version is the module's.
    function run(options) {
        var problem = activeDocumentProblem();
        if (problem) {
            return failure(problem);
        }
        var doc = app.activeDocument;
        var size;
        var sharpness;
        var version;
        try {
            size = targetSize(documentSize(doc), options);
            sharpness = sharpnessCode(options.sharpness);
            version = moduleVersion();
        } catch (e) {
            return failure(e.message);
        }

        var before = doc.activeHistoryState;
        var captured = documentSize(doc);
        var progress = { captured: false };
        try {
            resizeWithModule(doc, size, sharpness, progress);
        } catch (e) {
            return failure(stepBack(doc, before, captured, progress.captured,
                e.message));
        }
        return { ok: true, message: "", width: size.width,
            height: size.height, version: version };
    }

    // Returns the user's message for a failed resize after putting the
    // history back to the state from before the capture. A capture the
    // module still holds would keep up to 2 GiB of the editor's memory until
    // the next resize ("Clr " releases nothing), so it is consumed by a
    // rendering at the captured size, which reproduces the image exactly,
    // and the history is put back once more.
    function stepBack(doc, before, captured, holdsCapture, reason) {
        var message = "Velbrook could not resize the image (" + reason + ")";
        try {
            doc.activeHistoryState = before;
        } catch (e) {
            return message + ", and the image could not be put back: " +
                "choose the state before \"VBHiddenFilter\" in the History " +
                "panel.";
        }
        if (holdsCapture) {
            releaseCapture(doc, before, captured);
        }
        return message + "; the image is as it was.";
    }

    // The rendering that consumes a capture. It may fail, also because the
    // failed step had consumed the capture already; either way nothing more
    // can be done, and the history goes back to before the capture.
    function releaseCapture(doc, before, captured) {
        var size = documentSize(doc);
        if (size.width !== captured.width || size.height !== captured.height) {
            return;
        }
        try {
            runAction("Stp2", SHARPNESS_CODES.normal);
        } catch (e) {
            // Nothing was held, or the module cannot run: nothing to free.
        }
        try {
            doc.activeHistoryState = before;
        } catch (e) {
            // The rendering at equal size left the image as it was.
        }
    }

    // --- The dialog -----------------------------------------------------

    // The text for the height field when the aspect ratio is kept.
    function linkedHeightText(current, unit, widthText) {
        var width = parseNumber(widthText);
        if (!isNumber(width) || width <= 0) {
            return "";
        }
        if (unit === "percent") {
            return widthText;
        }
        return String(Math.round(current.height * width / current.width));
    }

    // A decimal number from a field's text, or NaN; blanks around it are
    // allowed, anything else is not.
    function parseNumber(text) {
        var trimmed = String(text).replace(/^\s+|\s+$/g, "");
        if (!/^\d+(\.\d+)?$/.test(trimmed)) {
            return NaN;
        }
        return parseFloat(trimmed);
    }

    function addRow(parent, label) {
        var row = parent.add("group");
        row.orientation = "row";
        row.add("statictext", undefined, label);
        return row;
    }

    function addField(row, name, text) {
        var field = row.add("edittext", undefined, text, { name: name });
        field.characters = 8;
        return field;
    }

    // Shows the dialog for doc and returns the options for run, or null
    // when the user cancels.
    function askOptions(doc) {
        var current = documentSize(doc);
        var win = new Window("dialog", "Resize with Velbrook");
        win.orientation = "column";
        win.alignChildren = "left";
        win.add("statictext", undefined, "Current size: " + current.width +
            " x " + current.height + " pixels");

        var unitRow = addRow(win, "Size in:");
        var unit = unitRow.add("dropdownlist", undefined, ["pixels", "percent"],
            { name: "unit" });
        unit.selection = 0;
        var width = addField(addRow(win, "Width:"), "width",
            String(current.width));
        var height = addField(addRow(win, "Height:"), "height",
            String(current.height));
        var keep = win.add("checkbox", undefined, "Keep aspect ratio",
            { name: "keepAspect" });
        keep.value = true;
        height.enabled = false;

        var sharpRow = addRow(win, "Sharpness:");
        var sharpness = sharpRow.add("dropdownlist", undefined,
            SHARPNESS_NAMES, { name: "sharpness" });
        sharpness.selection = 1;

        var buttons = win.add("group");
        buttons.add("button", undefined, "OK", { name: "ok" });
        buttons.add("button", undefined, "Cancel", { name: "cancel" });

        function unitName() {
            return unit.selection.index === 1 ? "percent" : "px";
        }
        function follow() {
            if (keep.value) {
                height.text = linkedHeightText(current, unitName(), width.text);
            }
        }
        width.onChanging = follow;
        keep.onClick = function () {
            height.enabled = !keep.value;
            follow();
        };
        unit.onChange = function () {
            var percent = unitName() === "percent";
            width.text = percent ? "100" : String(current.width);
            height.text = percent ? "100" : String(current.height);
        };

        if (win.show() !== 1) {
            return null;
        }
        return {
            unit: unitName(),
            width: parseNumber(width.text),
            height: parseNumber(height.text),
            keepAspect: keep.value,
            sharpness: SHARPNESS_NAMES[sharpness.selection.index]
        };
    }

    // The script's entry from the menu: dialog, resize, message on failure.
    function main() {
        var problem = activeDocumentProblem();
        if (problem) {
            alert(problem);
            return;
        }
        var options = askOptions(app.activeDocument);
        if (options === null) {
            return;
        }
        var outcome = run(options);
        if (!outcome.ok) {
            alert(outcome.message);
        }
    }

    return {
        run: run,
        main: main
    };
})();

if (typeof VELBROOK_RESIZE_NO_DIALOG === "undefined") {
    VelbrookResize.main();
}
