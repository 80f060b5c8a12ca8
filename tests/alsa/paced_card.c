/* A capture "card" for tests without sound hardware: an ALSA I/O plugin that produces
 * silence at 44100 frames per second in real time, like a line input, and overruns like
 * a card when nobody reads for longer than its ring holds; played sound is taken at the
 * same pace. Put the file plugin on top (with an infile) to give it a signal.
 *
 * With `gone_flag FILE` it behaves like a card that is unplugged while FILE exists:
 * transfers fail with -ENODEV and it cannot be opened; once FILE is removed it can be
 * opened again.
 *
 * Like a real card its sample clock may be off: `rate_ppm` makes it run that many parts
 * per million fast (or slow), and `jitter_ms` makes it hand each period over late by a
 * random 0 to that many milliseconds, as a card behind a busy bus does. With `log FILE`
 * it writes, at every start, when its frame 0 was sampled and its true rate, so a test
 * knows the true time of every frame: start + frame / rate. */
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

typedef struct {
    snd_pcm_ioplug_t io;
    int timer;
    struct timespec started;
    int running;
    /* the card's own sample clock */
    double rate_ppm;
    double jitter_ms;
    unsigned seed;
    char* log_path;
    double lag;                      /* how late the current period is handed over, seconds */
    snd_pcm_uframes_t lag_period;    /* the period that lag belongs to */
    snd_pcm_uframes_t shown;         /* the position last reported: it never goes back */
    int overrun_logged;
    char gone_flag[4096]; /* empty: the card never goes away */
} paced_card;

static int card_is_gone(const char* flag) {
    struct stat info;
    return flag[0] != '\0' && stat(flag, &info) == 0;
}

/* The `gone_flag` of the PCM's configuration, if any, into out. */
static int read_gone_flag(snd_config_t* conf, char* out, size_t room) {
    snd_config_iterator_t i, next;
    out[0] = '\0';
    snd_config_for_each(i, next, conf) {
        snd_config_t* entry = snd_config_iterator_entry(i);
        const char* id;
        const char* value;
        if (snd_config_get_id(entry, &id) < 0 || strcmp(id, "gone_flag") != 0) continue;
        if (snd_config_get_string(entry, &value) < 0 || strlen(value) >= room) return -EINVAL;
        strcpy(out, value);
    }
    return 0;
}

static double true_rate(const paced_card* card) { return card->io.rate * (1.0 + card->rate_ppm * 1e-6); }

static double seconds_since_start(const paced_card* card) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)(now.tv_sec - card->started.tv_sec) + (now.tv_nsec - card->started.tv_nsec) / 1e9;
}

/* Frames the card has sampled, at its own rate. */
static snd_pcm_uframes_t elapsed_frames(paced_card* card) {
    return (snd_pcm_uframes_t)(seconds_since_start(card) * true_rate(card));
}

/* Frames the card has handed over: with jitter, each period becomes visible late by its
 * own random lag. */
static snd_pcm_uframes_t delivered_frames(paced_card* card) {
    if (card->jitter_ms <= 0) return elapsed_frames(card);
    double seconds = seconds_since_start(card);
    snd_pcm_uframes_t period = (snd_pcm_uframes_t)(seconds * true_rate(card)) / card->io.period_size;
    if (period != card->lag_period) {
        card->lag_period = period;
        card->lag = card->jitter_ms * 1e-3 * ((double)rand_r(&card->seed) / RAND_MAX);
    }
    double behind = seconds - card->lag;
    snd_pcm_uframes_t position = behind > 0 ? (snd_pcm_uframes_t)(behind * true_rate(card)) : 0;
    if (position < card->shown) position = card->shown;
    card->shown = position;
    return position;
}

/* One line per overrun: how many frames the reader had taken of this start's stream. */
static void log_overrun(paced_card* card) {
    if (card->log_path == NULL || card->overrun_logged) return;
    card->overrun_logged = 1;
    FILE* log = fopen(card->log_path, "a");
    if (log == NULL) return;
    fprintf(log, "overrun %lu 0 0\n", (unsigned long)card->io.appl_ptr);
    fclose(log);
}

/* One line per start: frame 0 was sampled at these monotonic and real times. */
static void log_start(const paced_card* card) {
    if (card->log_path == NULL) return;
    FILE* log = fopen(card->log_path, "a");
    if (log == NULL) return;
    struct timespec real;
    clock_gettime(CLOCK_REALTIME, &real);
    fprintf(log, "start %lld %lld %.6f\n",
            (long long)card->started.tv_sec * 1000000000LL + card->started.tv_nsec,
            (long long)real.tv_sec * 1000000000LL + real.tv_nsec, true_rate(card));
    fclose(log);
}

static int arm_timer(paced_card* card, int on) {
    struct itimerspec period = {{0, 0}, {0, 0}};
    if (on) {
        long ns = (long)((double)card->io.period_size * 1e9 / card->io.rate);
        period.it_interval.tv_nsec = ns;
        period.it_value.tv_nsec = ns;
    }
    return timerfd_settime(card->timer, 0, &period, NULL);
}

static int card_start(snd_pcm_ioplug_t* io) {
    paced_card* card = io->private_data;
    clock_gettime(CLOCK_MONOTONIC, &card->started);
    card->running = 1;
    card->shown = 0;
    card->overrun_logged = 0;
    card->lag_period = (snd_pcm_uframes_t)-1;
    log_start(card);
    return arm_timer(card, 1);
}

static int card_stop(snd_pcm_ioplug_t* io) {
    paced_card* card = io->private_data;
    card->running = 0;
    return arm_timer(card, 0);
}

/* Position in the stream since start; an overrun once the reader is a whole ring behind.
 * Played sound is taken at the same pace, never beyond what was written. */
static snd_pcm_sframes_t card_pointer(snd_pcm_ioplug_t* io) {
    paced_card* card = io->private_data;
    if (!card->running) return 0;
    if (io->stream == SND_PCM_STREAM_PLAYBACK) {
        snd_pcm_uframes_t played = elapsed_frames(card);
        return (snd_pcm_sframes_t)(played < io->appl_ptr ? played : io->appl_ptr);
    }
    if (elapsed_frames(card) - io->appl_ptr > io->buffer_size) {
        log_overrun(card);
        return -EPIPE;
    }
    snd_pcm_uframes_t position = delivered_frames(card);
    return (snd_pcm_sframes_t)position;
}

static snd_pcm_sframes_t card_transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                                       snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
    paced_card* card = io->private_data;
    if (card_is_gone(card->gone_flag)) return -ENODEV;
    if (io->stream == SND_PCM_STREAM_PLAYBACK) return (snd_pcm_sframes_t)size; /* heard by nobody */
    snd_pcm_areas_silence(areas, offset, io->channels, size, io->format);
    return (snd_pcm_sframes_t)size;
}

static int card_poll_revents(snd_pcm_ioplug_t* io, struct pollfd* pfd, unsigned int nfds,
                             unsigned short* revents) {
    paced_card* card = io->private_data;
    uint64_t ticks;
    (void)pfd;
    (void)nfds;
    if (read(card->timer, &ticks, sizeof ticks) < 0) {
        /* nothing pending: a spurious wake */
    }
    *revents = POLLIN;
    return 0;
}

static int card_close(snd_pcm_ioplug_t* io) {
    paced_card* card = io->private_data;
    close(card->timer);
    free(card->log_path);
    free(card);
    return 0;
}

/* The card's clock from its configuration: rate_ppm, jitter_ms, seed, log. */
static int read_clock_settings(paced_card* card, snd_config_t* conf) {
    snd_config_iterator_t i, next;
    card->seed = 1;
    snd_config_for_each(i, next, conf) {
        snd_config_t* n = snd_config_iterator_entry(i);
        const char* id;
        if (snd_config_get_id(n, &id) < 0) continue;
        if (strcmp(id, "rate_ppm") == 0 || strcmp(id, "jitter_ms") == 0) {
            double value;
            if (snd_config_get_ireal(n, &value) < 0) {
                long whole;
                if (snd_config_get_integer(n, &whole) < 0) return -EINVAL;
                value = (double)whole;
            }
            if (id[0] == 'r') card->rate_ppm = value;
            else card->jitter_ms = value;
        } else if (strcmp(id, "seed") == 0) {
            long seed;
            if (snd_config_get_integer(n, &seed) < 0) return -EINVAL;
            card->seed = (unsigned)seed;
        } else if (strcmp(id, "log") == 0) {
            const char* path;
            if (snd_config_get_string(n, &path) < 0) return -EINVAL;
            card->log_path = strdup(path);
        }
    }
    return 0;
}

static const snd_pcm_ioplug_callback_t callbacks = {
    .start = card_start,
    .stop = card_stop,
    .pointer = card_pointer,
    .transfer = card_transfer,
    .close = card_close,
    .poll_revents = card_poll_revents,
};

SND_PCM_PLUGIN_DEFINE_FUNC(paced) {
    (void)root;
    paced_card* card = calloc(1, sizeof *card);
    if (card == NULL) return -ENOMEM;
    if (read_gone_flag(conf, card->gone_flag, sizeof card->gone_flag) < 0 || card_is_gone(card->gone_flag)) {
        int gone = card_is_gone(card->gone_flag);
        free(card);
        return gone ? -ENODEV : -EINVAL;
    }
    if (read_clock_settings(card, conf) < 0) {
        SNDERR("the paced test card takes rate_ppm, jitter_ms, seed and log");
        free(card->log_path);
        free(card);
        return -EINVAL;
    }
    card->timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    card->io.version = SND_PCM_IOPLUG_VERSION;
    card->io.name = "paced test card";
    card->io.flags = SND_PCM_IOPLUG_FLAG_BOUNDARY_WA | SND_PCM_IOPLUG_FLAG_MONOTONIC;
    card->io.poll_fd = card->timer;
    card->io.poll_events = POLLIN;
    card->io.callback = &callbacks;
    card->io.private_data = card;
    int err = snd_pcm_ioplug_create(&card->io, name, stream, mode);
    if (err < 0) {
        close(card->timer);
        free(card->log_path);
        free(card);
        return err;
    }
    static const unsigned int access_list[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
    static const unsigned int format_list[] = {SND_PCM_FORMAT_S16_LE};
    snd_pcm_ioplug_set_param_list(&card->io, SND_PCM_IOPLUG_HW_ACCESS, 1, access_list);
    snd_pcm_ioplug_set_param_list(&card->io, SND_PCM_IOPLUG_HW_FORMAT, 1, format_list);
    snd_pcm_ioplug_set_param_minmax(&card->io, SND_PCM_IOPLUG_HW_CHANNELS, 2, 2);
    snd_pcm_ioplug_set_param_minmax(&card->io, SND_PCM_IOPLUG_HW_RATE, 44100, 44100);
    snd_pcm_ioplug_set_param_minmax(&card->io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 1024, 65536);
    snd_pcm_ioplug_set_param_minmax(&card->io, SND_PCM_IOPLUG_HW_PERIODS, 2, 1024);
    *pcmp = card->io.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(paced);
