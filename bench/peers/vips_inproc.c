/* Times libvips's resize inside one process, excluding file I/O.
 *
 *     vips_inproc SRC.ppm WIDTH HEIGHT RUNS
 *
 * The same measurement as inproc.py makes for the Python peers (Debian has no
 * Python binding for libvips that works here): the source is decoded into
 * memory once; each run times vips_resize with the Lanczos-3 kernel and the
 * evaluation of its whole result into a memory buffer (libvips is lazy, so
 * nothing is computed before that write). The threads come from
 * VIPS_CONCURRENCY in the environment, as for the vips command. Prints one
 * JSON object like inproc.py's. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <vips/vips.h>

enum { MaxRuns = 64 };

static double Seconds(clockid_t clock)
{
    struct timespec ts;
    clock_gettime(clock, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

static long StatusKiB(const char *field)
{
    FILE *f = fopen("/proc/self/status", "r");
    char line[256];
    size_t n = strlen(field);
    long kib = -1;
    while (f && fgets(line, sizeof line, f))
        if (strncmp(line, field, n) == 0 && line[n] == ':')
            kib = atol(line + n + 1);
    if (f)
        fclose(f);
    return kib;
}

/* The process's peak before the latest reset (see ResetPeak). */
static long gEarlierPeakKiB;

/* Resets the high-water mark so the next VmHWM read is this run's peak. The
 * reset also clears what getrusage would report as the process's peak, so
 * the mark before it is kept in gEarlierPeakKiB. */
static long ResetPeak(void)
{
    long peak = StatusKiB("VmHWM");
    if (peak > gEarlierPeakKiB)
        gEarlierPeakKiB = peak;
    FILE *f = fopen("/proc/self/clear_refs", "w");
    if (f) {
        fputs("5", f);
        fclose(f);
    }
    return StatusKiB("VmRSS");
}

static void Fail(const char *what)
{
    fprintf(stderr, "vips_inproc: %s: %s\n", what, vips_error_buffer());
    exit(1);
}

static void PrintList(const char *name, const double *v, int n)
{
    printf("\"%s\": [", name);
    for (int i = 0; i < n; i++)
        printf("%s%.6f", i ? ", " : "", v[i]);
    printf("], ");
}

int main(int argc, char **argv)
{
    if (argc != 5 || VIPS_INIT(argv[0]))
        return fprintf(stderr, "usage: vips_inproc SRC WIDTH HEIGHT RUNS\n"), 2;
    int width = atoi(argv[2]), height = atoi(argv[3]), runs = atoi(argv[4]);
    if (runs < 1 || runs > MaxRuns || width < 1 || height < 1)
        return fprintf(stderr, "vips_inproc: bad size or run count\n"), 2;
    /* Repeated runs must compute afresh, not come from the operation cache. */
    vips_cache_set_max(0);

    VipsImage *file = vips_image_new_from_file(argv[1], NULL);
    VipsImage *src = file ? vips_image_copy_memory(file) : NULL;
    if (!src)
        Fail(argv[1]);
    double hscale = (double)width / src->Xsize, vscale = (double)height / src->Ysize;

    double walls[MaxRuns], cpus[MaxRuns];
    long growth = 0;
    for (int i = 0; i < runs; i++) {
        long before = ResetPeak();
        double c0 = Seconds(CLOCK_PROCESS_CPUTIME_ID), t0 = Seconds(CLOCK_MONOTONIC);
        VipsImage *out;
        /* gap 0: Lanczos-3 over its whole support at every scale, where the
         * default gap would box-filter large reductions first. */
        if (vips_resize(src, &out, hscale, "vscale", vscale, "kernel", VIPS_KERNEL_LANCZOS3,
                        "gap", 0.0, NULL))
            Fail("vips_resize");
        size_t bytes;
        void *pixels = vips_image_write_to_memory(out, &bytes);
        if (!pixels)
            Fail("vips_image_write_to_memory");
        double t1 = Seconds(CLOCK_MONOTONIC), c1 = Seconds(CLOCK_PROCESS_CPUTIME_ID);
        long peak = StatusKiB("VmHWM");
        if (out->Xsize != width || out->Ysize != height)
            return fprintf(stderr, "vips_inproc: got %dx%d\n", out->Xsize, out->Ysize), 1;
        walls[i] = t1 - t0;
        cpus[i] = c1 - c0;
        if (peak - before > growth)
            growth = peak - before;
        g_free(pixels);
        g_object_unref(out);
    }

    long processPeak = StatusKiB("VmHWM");
    if (gEarlierPeakKiB > processPeak)
        processPeak = gEarlierPeakKiB;
    printf("{");
    PrintList("wall", walls, runs);
    PrintList("cpu", cpus, runs);
    printf("\"threads\": %d, \"peak_rss\": %ld, \"resize_growth\": %ld}\n",
           vips_concurrency_get(), processPeak * 1024L, growth * 1024L);
    g_object_unref(src);
    g_object_unref(file);
    vips_shutdown();
    return 0;
}
