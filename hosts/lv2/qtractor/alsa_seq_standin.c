/*
 * A stand-in for the ALSA sequencer, preloaded into Qtractor on machines
 * without one (no /dev/snd/seq: containers, build machines), so that its
 * engine starts and its LV2 plugins and their UIs can be tried by hand.
 * Qtractor refuses to start its audio engine when it cannot open the
 * sequencer; with this, it gets a sequencer client of its own that has no
 * other clients to talk to: ports and a queue that accept everything, MIDI
 * output that goes nowhere, MIDI input that never comes, a queue that
 * stands at tick 0 (MIDI clips do not play; audio does). Only the calls
 * Qtractor 0.9 makes with a sequencer handle are here; the calls on the
 * sequencer's info structures need no handle and stay alsa-lib's own.
 *
 * Not part of the build or the tests: run-qtractor.sh compiles and
 * preloads it. Nothing here may be used where a real sequencer exists.
 */
#define _GNU_SOURCE
#include <alsa/asoundlib.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define EXPORT __attribute__((visibility("default")))

struct standin {
    int client;
    int next_port;
    int pipe_fds[2]; /* the read end is polled and never becomes readable */
    char name[64];
};

static struct standin *standin(snd_seq_t *seq) { return (struct standin *)seq; }

EXPORT int snd_seq_open(snd_seq_t **handle, const char *name, int streams, int mode) {
    (void)name, (void)streams, (void)mode;
    struct standin *s = calloc(1, sizeof *s);
    if (s == NULL)
        return -ENOMEM;
    if (pipe2(s->pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        free(s);
        return -errno;
    }
    s->client = 128;
    strcpy(s->name, "Client-128");
    fprintf(stderr, "alsa_seq_standin: a sequencer of our own (client %d), "
                    "connected to nothing\n", s->client);
    *handle = (snd_seq_t *)s;
    return 0;
}

EXPORT int snd_seq_close(snd_seq_t *seq) {
    struct standin *s = standin(seq);
    close(s->pipe_fds[0]);
    close(s->pipe_fds[1]);
    free(s);
    return 0;
}

EXPORT int snd_seq_client_id(snd_seq_t *seq) { return standin(seq)->client; }

EXPORT int snd_seq_set_client_name(snd_seq_t *seq, const char *name) {
    snprintf(standin(seq)->name, sizeof standin(seq)->name, "%s", name ? name : "");
    return 0;
}

EXPORT int snd_seq_create_simple_port(snd_seq_t *seq, const char *name, unsigned int caps,
                                      unsigned int type) {
    (void)name, (void)caps, (void)type;
    return standin(seq)->next_port++;
}

EXPORT int snd_seq_delete_simple_port(snd_seq_t *seq, int port) { (void)seq, (void)port; return 0; }

EXPORT int snd_seq_get_port_info(snd_seq_t *seq, int port, snd_seq_port_info_t *info) {
    snd_seq_port_info_set_client(info, standin(seq)->client);
    snd_seq_port_info_set_port(info, port);
    return 0;
}

EXPORT int snd_seq_set_port_info(snd_seq_t *seq, int port, snd_seq_port_info_t *info) {
    (void)seq, (void)port, (void)info;
    return 0;
}

EXPORT int snd_seq_get_any_client_info(snd_seq_t *seq, int client, snd_seq_client_info_t *info) {
    if (client != standin(seq)->client)
        return -ENOENT;
    snd_seq_client_info_set_client(info, client);
    snd_seq_client_info_set_name(info, standin(seq)->name);
    return 0;
}

EXPORT int snd_seq_get_any_port_info(snd_seq_t *seq, int client, int port,
                                     snd_seq_port_info_t *info) {
    if (client != standin(seq)->client || port < 0 || port >= standin(seq)->next_port)
        return -ENOENT;
    snd_seq_port_info_set_client(info, client);
    snd_seq_port_info_set_port(info, port);
    return 0;
}

/* No other clients, ports or subscribers. */
EXPORT int snd_seq_query_next_client(snd_seq_t *seq, snd_seq_client_info_t *info) {
    (void)seq, (void)info;
    return -ENOENT;
}
EXPORT int snd_seq_query_next_port(snd_seq_t *seq, snd_seq_port_info_t *info) {
    (void)seq, (void)info;
    return -ENOENT;
}
EXPORT int snd_seq_query_port_subscribers(snd_seq_t *seq, snd_seq_query_subscribe_t *subs) {
    (void)seq, (void)subs;
    return -ENOENT;
}
EXPORT int snd_seq_subscribe_port(snd_seq_t *seq, snd_seq_port_subscribe_t *sub) {
    (void)seq, (void)sub;
    return -ENXIO;
}
EXPORT int snd_seq_unsubscribe_port(snd_seq_t *seq, snd_seq_port_subscribe_t *sub) {
    (void)seq, (void)sub;
    return -ENXIO;
}

/* One queue, standing still. */
EXPORT int snd_seq_alloc_queue(snd_seq_t *seq) { (void)seq; return 0; }
EXPORT int snd_seq_free_queue(snd_seq_t *seq, int q) { (void)seq, (void)q; return 0; }
EXPORT int snd_seq_control_queue(snd_seq_t *seq, int q, int type, int value, snd_seq_event_t *ev) {
    (void)seq, (void)q, (void)type, (void)value, (void)ev;
    return 0;
}
EXPORT int snd_seq_get_queue_status(snd_seq_t *seq, int q, snd_seq_queue_status_t *status) {
    (void)seq, (void)q;
    memset(status, 0, snd_seq_queue_status_sizeof());
    return 0;
}
EXPORT int snd_seq_get_queue_tempo(snd_seq_t *seq, int q, snd_seq_queue_tempo_t *tempo) {
    (void)seq, (void)q;
    memset(tempo, 0, snd_seq_queue_tempo_sizeof());
    snd_seq_queue_tempo_set_tempo(tempo, 500000);
    snd_seq_queue_tempo_set_ppq(tempo, 96);
    snd_seq_queue_tempo_set_skew(tempo, 0x10000);
    snd_seq_queue_tempo_set_skew_base(tempo, 0x10000);
    return 0;
}
EXPORT int snd_seq_set_queue_tempo(snd_seq_t *seq, int q, snd_seq_queue_tempo_t *tempo) {
    (void)seq, (void)q, (void)tempo;
    return 0;
}
EXPORT int snd_seq_set_queue_timer(snd_seq_t *seq, int q, snd_seq_queue_timer_t *timer) {
    (void)seq, (void)q, (void)timer;
    return 0;
}

/* Output goes nowhere; input never comes. */
EXPORT int snd_seq_event_output(snd_seq_t *seq, snd_seq_event_t *ev) { (void)seq, (void)ev; return 0; }
EXPORT int snd_seq_event_output_direct(snd_seq_t *seq, snd_seq_event_t *ev) {
    (void)seq, (void)ev;
    return (int)sizeof *ev;
}
EXPORT int snd_seq_drain_output(snd_seq_t *seq) { (void)seq; return 0; }
EXPORT int snd_seq_drop_output(snd_seq_t *seq) { (void)seq; return 0; }
EXPORT int snd_seq_drop_input(snd_seq_t *seq) { (void)seq; return 0; }
EXPORT int snd_seq_remove_events(snd_seq_t *seq, snd_seq_remove_events_t *rmp) {
    (void)seq, (void)rmp;
    return 0;
}
EXPORT int snd_seq_event_input(snd_seq_t *seq, snd_seq_event_t **ev) {
    (void)seq;
    *ev = NULL;
    return -EAGAIN;
}
EXPORT int snd_seq_event_input_pending(snd_seq_t *seq, int fetch) { (void)seq, (void)fetch; return 0; }
EXPORT int snd_seq_free_event(snd_seq_event_t *ev) { (void)ev; return 0; }
EXPORT int snd_seq_poll_descriptors_count(snd_seq_t *seq, short events) {
    (void)seq, (void)events;
    return 1;
}
EXPORT int snd_seq_poll_descriptors(snd_seq_t *seq, struct pollfd *pfds, unsigned int space,
                                    short events) {
    if (space < 1)
        return 0;
    pfds[0].fd = standin(seq)->pipe_fds[0];
    pfds[0].events = events;
    pfds[0].revents = 0;
    return 1;
}
