"""The module's public face: docstrings on every public name, and the shipped
stubs (zelnor/__init__.pyi) agreeing with the compiled module, checked by
mypy's stubtest, by mypy on typical calls, and parameter by parameter against
the signatures the compiled module reports."""
import ast
import importlib.util
import inspect
import os
import pathlib
import re
import subprocess
import sys

import pytest

import zelnor

TESTS = pathlib.Path(__file__).parent
STUB = pathlib.Path(zelnor.__file__).with_name("__init__.pyi")
needs_mypy = pytest.mark.skipif(importlib.util.find_spec("mypy") is None,
                                reason="mypy is not installed (Debian: python3-mypy)")


def public_callables():
    for name in zelnor.__all__:
        value = getattr(zelnor, name)
        if inspect.isclass(value) or callable(value):
            yield name, value
            for member, attribute in vars(value).items() if inspect.isclass(value) else ():
                if not member.startswith("_"):
                    yield f"{name}.{member}", attribute


def test_every_public_name_has_a_docstring():
    assert zelnor.__doc__ and "Detector" in zelnor.__doc__
    documented = dict(public_callables())
    assert {"Detector", "Detector.detect", "Detector.model_path", "Detector.padding", "ModelError",
            "shipped_model_path", "format_result_lines", "result_file_names"} <= set(documented)
    for name, value in documented.items():
        assert (inspect.getdoc(value) or "").strip(), name


def test_public_names_belong_to_the_package():
    for name, value in public_callables():
        if "." not in name:
            assert value.__module__ == "zelnor", name
    assert sorted(zelnor.__all__) == sorted(
        node.target.id if isinstance(node, ast.AnnAssign) else node.name
        for node in ast.parse(STUB.read_text()).body
        if isinstance(node, (ast.ClassDef, ast.FunctionDef, ast.AnnAssign)))


def stub_parameters():
    """(qualified name, [(parameter, default source or None)]) of the stub's functions."""
    found = {}

    def visit(nodes, prefix):
        for node in nodes:
            if isinstance(node, ast.ClassDef):
                visit(node.body, node.name + ".")
            elif isinstance(node, ast.FunctionDef) and not any(
                    isinstance(d, ast.Name) and d.id == "property" for d in node.decorator_list):
                arguments = node.args.args
                defaults = [None] * (len(arguments) - len(node.args.defaults)) + node.args.defaults
                found[prefix + node.name] = [
                    (a.arg, None if d is None else ast.unparse(d))
                    for a, d in zip(arguments, defaults) if a.arg != "self"]

    visit(ast.parse(STUB.read_text()).body, "")
    return found


def runtime_parameters(function):
    """Names and defaults from the signature line pybind11 puts first in the docstring."""
    line = function.__doc__.splitlines()[0]
    inside = line[line.index("(") + 1:line.rindex(") ->")]
    parameters = []
    for part in re.split(r",\s*(?![^()\[\]]*[\)\]])", inside) if inside else []:
        name, _, rest = part.partition(":")
        default = rest.partition(" = ")[2] or None
        if name.strip() != "self":
            parameters.append((name.strip(), default))
    return parameters


def test_stub_parameters_are_those_of_the_compiled_module():
    stub = stub_parameters()
    for name in ("Detector.detect", "Detector.__init__", "shipped_model_path", "format_result_lines",
                 "result_file_names", "draw_boxes"):
        owner, _, attribute = name.rpartition(".")
        function = getattr(getattr(zelnor, owner) if owner else zelnor, attribute)
        runtime = runtime_parameters(function)
        assert [p for p, _ in stub[name]] == [p for p, _ in runtime], name
        for (parameter, stub_default), (_, runtime_default) in zip(stub[name], runtime):
            assert (stub_default is None) == (runtime_default is None), (name, parameter)
            if runtime_default not in (None, "None") and "(" not in runtime_default:
                assert ast.literal_eval(stub_default) == ast.literal_eval(runtime_default), (name, parameter)


def run_mypy_tool(*arguments):
    environment = dict(os.environ, MYPY_CACHE_DIR=os.devnull)
    return subprocess.run([sys.executable, "-m", *arguments], capture_output=True, text=True,
                          env=environment, cwd=TESTS, timeout=300)


@needs_mypy
def test_stubtest_finds_the_stubs_and_the_module_alike():
    completed = run_mypy_tool("mypy.stubtest", "zelnor", "--allowlist",
                              str(TESTS / "stubtest_allowlist.txt"))
    assert completed.returncode == 0, completed.stdout + completed.stderr


@needs_mypy
def test_mypy_accepts_typical_calls_and_refuses_wrong_ones(tmp_path):
    completed = run_mypy_tool("mypy", "--strict", "--no-incremental", str(TESTS / "typed_use.py"))
    assert completed.returncode == 0, completed.stdout + completed.stderr
    wrong = tmp_path / "wrong_use.py"
    wrong.write_text("import zelnor\nzelnor.Detector().detect(None, treshold=1)\n")
    completed = run_mypy_tool("mypy", "--no-incremental", str(wrong))
    assert completed.returncode == 1 and 'Unexpected keyword argument "treshold"' in completed.stdout
