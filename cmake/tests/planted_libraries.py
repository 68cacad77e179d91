#!/usr/bin/python3
"""Started in a folder that holds a library under every name the demo host and the camera raw decoder
load, each leaving a mark when its code runs, the build's programs make and develop the synthetic sample
and develop a DNG (which the decoder unpacks), as on a user's machine, and no mark is left.

    planted_libraries.py --source TREE --work FOLDER --compiler CXX --decoder DECODER --tools FOLDER

The tools folder holds make-profiles, make-camera-base, make-lens, make-sample and demo-host.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

import numpy

# Each planted library appends its own path to the mark file when the loader runs its code.
PLANTED_SOURCE = r'''
#include <dlfcn.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

__attribute__((constructor)) static void LeaveMark() {
    Dl_info info;
    const char* name = dladdr((void*)&LeaveMark, &info) && info.dli_fname ? info.dli_fname : "?";
    int file = open(KV_MARK, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (file >= 0 && write(file, name, strlen(name)) >= 0 && write(file, "\n", 1) >= 0) {
    }
    close(file);
}
'''
# Loaded by the raw library at run time, for some pictures only.
LOADED_BY_NAME = ('VERuzOraz.so', 'DRAGKVL1.so')
DNG_WIDTH, DNG_HEIGHT, DNG_BLACK, DNG_WHITE = 96, 64, 256, 4095
# What a user's session does not set, or sets otherwise.
NOT_SET = ('TZ', 'LANG', 'LANGUAGE', 'KV_SYSTEM_ROOT', 'LD_LIBRARY_PATH', 'LD_PRELOAD', 'DISPLAY',
           'WAYLAND_DISPLAY')


def fail(text):
    sys.exit(f'planted_libraries: {text}')


def run(command, cwd, env):
    result = subprocess.run(command, cwd=cwd, env=env, text=True, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)
    if result.returncode != 0:
        fail(f'{" ".join(command)} exited with {result.returncode}:\n{result.stdout}')
    return result.stdout


def loaded_libraries(binary, cwd, env):
    """The libraries the loader finds for the binary started in cwd, file name to path, as ldd lists them
    (by the name alone when it is found by a path relative to cwd), the kernel's own vdso left out."""
    listed = run(['ldd', binary], cwd, env)
    found = re.findall(r'^\s*(\S+)(?: => (\S+))? \(0x', listed, re.MULTILINE)
    return {os.path.basename(name): path or name for name, path in found if not name.startswith('linux-vdso')}


def write_dng(source, path):
    """A DNG of a red-green-green-blue mosaic over a horizontal ramp, by the suites' own writer."""
    sys.path.insert(0, os.path.join(source, 'testing'))
    import write_dng
    ramp = numpy.linspace(DNG_BLACK, DNG_WHITE, DNG_WIDTH)[None, :].repeat(DNG_HEIGHT, axis=0)
    ramp.round().astype('<u2').tofile(path + '.mosaic')
    write_dng.main([path + '.mosaic', path, DNG_WIDTH, DNG_HEIGHT, 'RGGB', DNG_BLACK, DNG_WHITE, '0.5', '0.7',
                    '200', '0.01', '5.6'])


def main():
    parser = argparse.ArgumentParser()
    for option in ('--source', '--work', '--compiler', '--decoder', '--tools'):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    work = os.path.realpath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    started_in, files, home, tmp = (os.path.join(work, name)
                                    for name in ('started-in', 'files', 'home', 'tmp'))
    for folder in (started_in, files, home, tmp):
        os.makedirs(folder)
    env = {name: value for name, value in os.environ.items()
           if name not in NOT_SET and not name.startswith('LC_')}
    env.update(HOME=home, TMPDIR=tmp)
    tool = {name: os.path.join(args.tools, name)
            for name in ('make-profiles', 'make-camera-base', 'make-lens', 'make-sample', 'demo-host')}

    host_needs = loaded_libraries(tool['demo-host'], work, env)
    decoder_needs = loaded_libraries(args.decoder, work, env)
    for name, needs in (('libKvWin.so', host_needs), ('liblcms2.so.2', host_needs),
                        ('libseccomp.so.2', decoder_needs)):
        if name not in needs:
            fail(f'ldd does not list {name}, which the programs load: {sorted(needs)}')
    if not any(name.startswith('libraw') for name in decoder_needs):
        fail(f'ldd lists no LibRaw for the decoder: {sorted(decoder_needs)}')

    mark = os.path.join(work, 'marks')
    planted = os.path.join(work, 'planted.so')
    with open(planted + '.cpp', 'w') as f:
        f.write(PLANTED_SOURCE)
    run([args.compiler, '-shared', '-fPIC', f'-DKV_MARK="{mark}"', '-o', planted, planted + '.cpp'], work,
        env)
    names = sorted(set(host_needs) | set(decoder_needs) | set(LOADED_BY_NAME))
    for name in names:
        shutil.copyfile(planted, os.path.join(started_in, name))

    for binary in (tool['demo-host'], args.decoder):
        for name, path in loaded_libraries(binary, started_in, env).items():
            if os.path.dirname(os.path.realpath(os.path.join(started_in, path))) == started_in:
                fail(f'{binary}, started in {started_in}, loads {name} from there')
    for installer in ('make-profiles', 'make-camera-base', 'make-lens'):
        run([tool[installer], '--install'], started_in, env)
    sample, dng = os.path.join(files, 'sample.kvraw'), os.path.join(files, 'photo.dng')
    run([tool['make-sample'], '--width', '320', '--height', '240', sample], started_in, env)
    write_dng(args.source, dng)
    for picture in (sample, dng):
        developed = os.path.splitext(picture)[0] + '-developed.png'
        said = run([tool['demo-host'], picture, developed], started_in, env)
        if 'demo-host: developed' not in said or not os.path.isfile(developed):
            fail(f'{picture} was not developed:\n{said}')

    if os.path.exists(mark):
        with open(mark) as f:
            fail(f'code of the libraries planted in the folder the programs were started in ran:\n{f.read()}')
    print(f'planted_libraries: {len(names)} libraries planted, none ran; the sample and the DNG developed')


if __name__ == '__main__':
    main()
