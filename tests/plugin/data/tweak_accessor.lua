-- The "TweakAccessor" interface of one shader object, function by function,
-- with every error text a script can meet.
local className, shader, objectCode, quickSource, exportTo = ...

local function fails(expected, f, ...)
    local ok, err = pcall(f, ...)
    assert(not ok, "no error, expected: " .. expected)
    assert(err:find(expected, 1, true), ("expected %q, got %q"):format(expected, err))
end

local function near(a, b) return math.abs(a - b) < 1e-6 end

local function fileText(path)
    local f = assert(io.open(path, "rb"))
    local text = f:read("a")
    f:close()
    return text
end

local obj = zosl.create(className)

-- Without a shader.
assert(obj.tweakCount == 0)
assert(obj.isShaderLoaded == false)
fails("'tweak': tweak not found", obj.getTweak, obj, 1)
fails("filePath: file not specified", obj.load, obj, nil)
fails("filePath: file not specified", obj.load, obj, "")
fails("filePath: file not specified", obj.export, obj, nil)
-- Leaving out a declared argument is the host's out-of-range error, not a crash.
fails("Invalid index passed into a Max SDK Tab::operator[]", obj.load, obj)
fails("Invalid index passed into a Max SDK Tab::operator[]", obj.getTweak, obj)
fails("Invalid index passed into a Max SDK Tab::operator[]", obj.setTweak, obj, 1)

-- Loading.
assert(obj:load(shader) == true, obj.message_log)
assert(obj.isShaderLoaded == true)
assert(obj.tweakCount == 7, obj.tweakCount)

-- Finding tweaks: by number from 1 and by parameter name, never by label.
assert(obj:getTweak(1) == 0.5 and obj:getTweak("Gain") == 0.5)
fails("'tweak': tweak not found", obj.getTweak, obj, 0)
fails("'tweak': tweak not found", obj.getTweak, obj, 8)
fails("'tweak': tweak not found", obj.getTweak, obj, "Tile Gain")
fails("'tweak': tweak not found", obj.getTweak, obj, "")
fails("'tweak': Integer or String expected", obj.getTweak, obj, nil)
fails("'tweak': Integer or String expected", obj.getTweak, obj, 1.0)
fails("'tweak': Integer or String expected", obj.getTweak, obj, 4294967297)
fails("'tweak': Integer or String expected", obj.setTweak, obj, true, 1)

-- Float: numbers and booleans; a refused value leaves the tweak alone.
assert(obj:setTweak("Gain", 2) == true and obj:getTweak("Gain") == 2.0)
assert(obj:setTweak(1, true) == true and obj:getTweak(1) == 1.0)
assert(obj:setTweak("Gain", 2.25) == true and obj:getTweak("Gain") == 2.25)
assert(obj:setTweak("Gain", 20) == false, "outside the shader's max")
assert(obj:getTweak("Gain") == 2.25)
fails("Boolean, Integer, Float or Double expected", obj.setTweak, obj, "Gain", zosl.Point3(1, 2, 3))
fails("Boolean, Integer, Float or Double expected", obj.setTweak, obj, "Gain", "2")
fails("Boolean, Integer, Float or Double expected", obj.setTweak, obj, "Gain", {1})

-- A mapper: numbers or its option labels.
assert(obj:getTweak("Mode") == 2)
assert(obj:setTweak("Mode", "High") == true and obj:getTweak("Mode") == 3)
assert(obj:setTweak("Mode", 2.9) == true and obj:getTweak("Mode") == 2, "integers truncate")
assert(obj:setTweak("Mode", -2.9) == true and obj:getTweak("Mode") == -2)
fails("value: preset not found", obj.setTweak, obj, "Mode", "Huge")
fails("Boolean, Integer, Float, Double or String expected", obj.setTweak, obj, "Mode", zosl.Color(1, 1, 1))
fails("value: unexpected argument type", obj.setTweak, obj, "Mode", 1e300)
fails("value: unexpected argument type", obj.setTweak, obj, "Mode", 0 / 0)
fails("value: unexpected argument type", obj.setTweak, obj, "Mode", 4294967297)
assert(obj:getTweak("Mode") == -2)

-- A check box is an integer tweak.
assert(obj:setTweak("Flip", true) == true and obj:getTweak("Flip") == 1)

-- Colour.
assert(obj:getTweak("Tint") == zosl.Color(1, 0.5, 0.25))
assert(obj:setTweak("Tint", zosl.Color(0.1, 0.2, 0.3)) == true)
local tint = obj:getTweak("Tint")
assert(near(tint.r, 0.1) and near(tint.g, 0.2) and near(tint.b, 0.3))
assert(obj:setTweak("Tint", zosl.Point3(1, 0, 0)) == true and obj:getTweak("Tint") == zosl.Color(1, 0, 0))
assert(obj:setTweak("Tint", zosl.Point4(0, 1, 0, 1)) == true and obj:getTweak("Tint") == zosl.Color(0, 1, 0))
fails("Point3, Point4 or Color expected", obj.setTweak, obj, "Tint", 1)
fails("Point3, Point4 or Color expected", obj.setTweak, obj, "Tint", {1, 2, 3})

-- Three floats: Point3, Color or an array of three numbers.
assert(obj:getTweak("Offset") == zosl.Point3(1, 2, 3))
assert(obj:setTweak("Offset", {4, 5, true}) == true and obj:getTweak("Offset") == zosl.Point3(4, 5, 1))
assert(obj:setTweak("Offset", zosl.Color(7, 8, 9)) == true and obj:getTweak("Offset") == zosl.Point3(7, 8, 9))
fails("value: unmatched number of elements", obj.setTweak, obj, "Offset", {1, 2})
fails("value: unexpected argument type", obj.setTweak, obj, "Offset", {1, "x", 3})
fails("Point3, Color or Array<3> of Boolean, Integer, Float or Double expected", obj.setTweak, obj, "Offset", 5)
fails("Point3, Color or Array<3> of Boolean, Integer, Float or Double expected", obj.setTweak, obj, "Offset",
      zosl.Point2(1, 2))
assert(obj:getTweak("Offset") == zosl.Point3(7, 8, 9))

-- Text.
assert(obj:getTweak("Caption") == "hi")
assert(obj:setTweak("Caption", "h\u{e9}llo") == true and obj:getTweak("Caption") == "h\u{e9}llo")
fails("String expected", obj.setTweak, obj, "Caption", 3)

-- A texture input: a map, or nil to clear it.
assert(obj:getTweak("Pattern") == nil)
local checker = zosl.create("Checker")
assert(obj:setTweak("Pattern", checker) == true and obj:getTweak("Pattern") == checker)
assert(obj:setTweak("Pattern", nil) == true and obj:getTweak("Pattern") == nil)
fails("Map, undefined or null expected", obj.setTweak, obj, "Pattern", 3)

-- Reload keeps values, reset returns the defaults; both say the shader loaded.
assert(obj:setTweak("Gain", 3) == true)
assert(obj:reload() == true and obj:getTweak("Gain") == 3.0)
assert(obj:reset() == true and obj:getTweak("Gain") == 0.5)

-- Export copies the source whatever the compress flag says.
assert(obj:export(exportTo .. "_a.osl") == true)
assert(obj:export(exportTo .. "_b.osl", false) == true)
assert(fileText(exportTo .. "_a.osl") == fileText(shader))
assert(fileText(exportTo .. "_b.osl") == fileText(shader))

-- A file that does not load is reported as such.
assert(obj:load(shader .. ".missing.osl") == false)
assert(obj:reload() == false)
assert(obj:load(shader) == true)

-- Object code loads but cannot be exported.
assert(obj:load(objectCode) == true)
assert(obj:export(exportTo .. "_c.osl") == false)

-- Clearing forgets the shader.
assert(obj:clear() == true)
assert(obj.tweakCount == 0 and obj.isShaderLoaded == false)

-- With Quick Shader on, load puts the file into the Quick Shader source.
obj.use_quick_shader = true
assert(obj:load(quickSource) == true)
assert(obj.shader_sourcecode == fileText(quickSource))
assert(obj:load(quickSource .. ".missing") == false)
assert(obj:reload() == false and obj:reset() == false)

-- A shader typed into the Quick Shader editor and compiled there shades, and
-- its values carry over a compile of edited text. (Control 1002 is the
-- editor, 1003 "Compile", 1001 the compiler output.)
local function typed(green)
    return ([[
shader typed(float Gain = 0.25, output color Cout = 0, output closure color Ci = 0)
{
    Cout = color(Gain, %s, 1);
    Ci = Gain * diffuse(N);
}
]]):format(green)
end
local function compileTyped(text)
    local log
    zosl.editDialog(obj, function(dlg)
        assert(dlg:enabled(1003), "the editor holds text")
        dlg:type(1002, text)
        dlg:click(1003)
        log = dlg:text(1001)
    end)
    return log
end
assert(compileTyped(typed("0.5")) == "Quick Shader compiled successfully")
assert(obj.tweakCount == 1 and obj:getTweak("Gain") == 0.25)
assert(obj:setTweak("Gain", 0.75) == true)
local function shaded()
    if className ~= "ZephraOSLTex" then return nil end
    return zosl.evalColor(obj, 0.5, 0.5)
end
if shaded() then
    local c = shaded()
    assert(near(c.r, 0.75) and near(c.g, 0.5) and c.b == 1, tostring(c))
end
assert(compileTyped(typed("0.125")) == "Quick Shader compiled successfully")
assert(obj:getTweak("Gain") == 0.75, "the value survives the compile")
if shaded() then
    local c = shaded()
    assert(near(c.r, 0.75) and near(c.g, 0.125), tostring(c))
end
local log = compileTyped(typed("oops"))
assert(log:find("QuickShader.osl:3: error", 1, true), log)
assert(obj.tweakCount == 1 and obj:getTweak("Gain") == 0.75, "a failed compile keeps the shader")
fails("editDialog: material or texture map expected as argument 1", zosl.editDialog, 1, print)
fails("the dialog has no control 4242", zosl.editDialog, obj, function(dlg) dlg:click(4242) end)
obj.use_quick_shader = false
zosl.log("accessor checks passed on " .. className)
