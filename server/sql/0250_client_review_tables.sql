-- Client review: numbered, frozen versions of a project's storyboard that a
-- client opens through "/r/<token>", with the client's feedback and
-- approvals, and the product feedback users send from the application.
--
-- A version's id is the request id of the publish that made it, so that a
-- repeated publish continues the same version. It is created not ready; its
-- shots and image copies are written afterwards and only then is it marked
-- ready (see 0252). Numbers count up per project and are never given twice
-- (project_review_counters); the ids of deleted versions are remembered
-- (project_review_tombstones), so that a publish repeated after the
-- deletion is refused instead of bringing the version back.
--
-- Every table is read through the procedures of 0251 and written only by
-- them (and by the review web page through the service role); row rules let
-- the managers of a project (owner, project admins, team owners and admins)
-- read their project's versions directly and nobody write them.
--
-- Lengths are bounded on the server as well, in characters (code points),
-- ten times what the client's user-perceived characters allow, so that no
-- text the client accepts is refused here.

create table public.project_reviews (
  id          uuid primary key,
  project_id  uuid not null references public.projects (id) on delete cascade,
  version     bigint not null check (version > 0),
  title       text not null default '' check (char_length(title) <= 1000),
  token       text not null unique default app_private.new_link_token(),
  ready       boolean not null default false,
  enabled     boolean not null default true,
  expires_at  timestamptz not null default now() + interval '30 days',
  created_by  uuid references auth.users (id) on delete set null default auth.uid(),
  created_at  timestamptz not null default now(),
  updated_at  timestamptz not null default now(),
  unique (project_id, version)
);
create index project_reviews_project_idx on public.project_reviews (project_id, version desc);

-- The shots as they were published: number, picture content, dialogue and
-- note (no on-set records), and the keys of their image copies in the
-- bucket "review-images", in the shot's order.
create table public.project_review_shots (
  id             uuid primary key default gen_random_uuid(),
  review_id      uuid not null references public.project_reviews (id) on delete cascade,
  position       integer not null,
  shot_number    text not null default '',
  content        text not null default '',
  dialogue       text not null default '',
  note           text not null default '',
  image_paths    text[] not null default '{}',
  source_shot_id uuid,
  unique (review_id, position)
);

-- What the client left on a version: feedback on one shot (shot_id) or on
-- the whole version, or an approval (kind 'approved'); reply and resolved
-- are written from the application.
create table public.project_review_feedback (
  id          uuid primary key default gen_random_uuid(),
  review_id   uuid not null references public.project_reviews (id) on delete cascade,
  shot_id     uuid references public.project_review_shots (id) on delete set null,
  author_name text not null default '' check (char_length(author_name) <= 500),
  kind        text not null default 'comment' check (char_length(kind) <= 40),
  body        text not null default '' check (char_length(body) <= 20000),
  reply       text not null default '' check (char_length(reply) <= 20000),
  resolved    boolean not null default false,
  resolved_by uuid references auth.users (id) on delete set null,
  resolved_at timestamptz,
  created_at  timestamptz not null default now()
);
create index project_review_feedback_review_idx on public.project_review_feedback (review_id, created_at);

create table public.project_review_counters (
  project_id   uuid primary key references public.projects (id) on delete cascade,
  last_version bigint not null default 0
);

create table public.project_review_tombstones (
  id         uuid primary key,
  project_id uuid not null references public.projects (id) on delete cascade,
  deleted_at timestamptz not null default now()
);

-- Product feedback. The id is made by the client, so that a retry of the
-- same submission is stored once.
create table public.product_feedback (
  id         uuid primary key,
  user_id    uuid not null references auth.users (id) on delete cascade default auth.uid(),
  category   text not null check (category in ('问题反馈', '功能建议', '体验改进')),
  title      text not null check (char_length(title) between 1 and 1600),
  details    text not null check (char_length(details) between 1 and 40000),
  platform   text not null default '' check (char_length(platform) <= 40),
  version    text not null default '' check (char_length(version) <= 100),
  created_at timestamptz not null default now()
);
create index product_feedback_user_idx on public.product_feedback (user_id, created_at);

alter table public.project_reviews enable row level security;
alter table public.project_review_shots enable row level security;
alter table public.project_review_feedback enable row level security;
alter table public.project_review_counters enable row level security;
alter table public.project_review_tombstones enable row level security;
alter table public.product_feedback enable row level security;

create policy project_reviews_select on public.project_reviews for select to authenticated
  using (project_id in (select l.project_id from app_private.my_project_levels() l where l.level >= 3));
create policy project_review_shots_select on public.project_review_shots for select to authenticated
  using (review_id in (select r.id from public.project_reviews r
                        where r.project_id in (select l.project_id from app_private.my_project_levels() l
                                                where l.level >= 3)));
create policy project_review_feedback_select on public.project_review_feedback for select to authenticated
  using (review_id in (select r.id from public.project_reviews r
                        where r.project_id in (select l.project_id from app_private.my_project_levels() l
                                                where l.level >= 3)));
create policy product_feedback_select on public.product_feedback for select to authenticated
  using (user_id = auth.uid());
-- Counters and tombstones have no rule: only the procedures reach them.

-- None of them is part of the change feed (its deletions go to every
-- subscriber, and nobody listens for these tables).
select realtime.disable_changes('public.project_reviews');
select realtime.disable_changes('public.project_review_shots');
select realtime.disable_changes('public.project_review_feedback');
select realtime.disable_changes('public.project_review_counters');
select realtime.disable_changes('public.project_review_tombstones');
select realtime.disable_changes('public.product_feedback');

-- The image copies of published versions, under "<project id>/<version
-- id>/<review shot id>/<n>-<file name>". Private: no row rule lets a caller
-- read or write them; the procedures and the review web page (service
-- role) do.
insert into storage.buckets (id, name, public) values ('review-images', 'review-images', false);
