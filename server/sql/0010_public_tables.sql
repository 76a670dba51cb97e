-- Tables of the public schema that the desktop client reads and writes.
-- Ids are uuid, times timestamptz; every table gets row-level security in
-- 0011_public_access.sql.

-- Helpers that policies and triggers use; not reachable through the REST
-- interface, which only serves the public schema.
create schema if not exists app_private;

create or replace function app_private.touch_updated_at() returns trigger
language plpgsql as $$
begin
  new.updated_at := now();
  return new;
end;
$$;

-- One public profile per account (created by a trigger on auth.users).
create table public.profiles (
  id           uuid primary key references auth.users (id) on delete cascade,
  email        text,
  display_name text,
  avatar_path  text,
  created_at   timestamptz not null default now(),
  updated_at   timestamptz not null default now()
);
create index profiles_email_idx on public.profiles (email);
create index profiles_display_name_idx on public.profiles (display_name);

create table public.teams (
  id                 uuid primary key default gen_random_uuid(),
  name               text not null,
  owner_id           uuid references auth.users (id) on delete cascade default auth.uid(),
  default_permission text not null default 'viewer'
                     check (default_permission in ('viewer', 'status', 'editor', 'admin')),
  avatar_path        text,
  created_at         timestamptz not null default now(),
  updated_at         timestamptz not null default now()
);
create index teams_owner_idx on public.teams (owner_id);

create table public.team_members (
  id           uuid primary key default gen_random_uuid(),
  team_id      uuid not null references public.teams (id) on delete cascade,
  user_id      uuid not null references auth.users (id) on delete cascade,
  team_role    text not null default 'member' check (team_role in ('owner', 'admin', 'member')),
  role_label   text,
  display_name text,
  created_at   timestamptz not null default now(),
  unique (team_id, user_id)
);
create index team_members_user_idx on public.team_members (user_id);

create table public.projects (
  id             uuid primary key default gen_random_uuid(),
  owner_id       uuid references auth.users (id) on delete cascade default auth.uid(),
  name           text not null,
  type           text not null default 'ad',
  orientation    text not null default 'landscape',
  client         text,
  shooting_date  timestamptz,
  team_id        uuid references public.teams (id) on delete set null,
  visibility     text not null default 'team',
  custom_columns jsonb not null default '[]'::jsonb,
  created_at     timestamptz not null default now(),
  updated_at     timestamptz not null default now()
);
create index projects_owner_idx on public.projects (owner_id);
create index projects_team_idx on public.projects (team_id);

create table public.memberships (
  id           uuid primary key default gen_random_uuid(),
  project_id   uuid not null references public.projects (id) on delete cascade,
  user_id      uuid not null references auth.users (id) on delete cascade,
  display_name text,
  role_label   text,
  permission   text not null default 'viewer'
               check (permission in ('viewer', 'status', 'editor', 'admin')),
  created_at   timestamptz not null default now(),
  unique (project_id, user_id)
);
create index memberships_user_idx on public.memberships (user_id);

create table public.shots (
  id                uuid primary key default gen_random_uuid(),
  project_id        uuid not null references public.projects (id) on delete cascade,
  "order"           integer not null default 0,
  shot_number       text not null default '',
  size              text,
  movement          text,
  focal_length      text,
  shooting_time     text,
  shooting_scene    text,
  content           text,
  dialogue          text,
  duration_sec      double precision,
  note              text,
  take_note         text,
  tags              text[],
  ref_image_path    text,
  ref_image_paths   text[],
  status            text not null default 'pending',
  status_updated_by uuid references auth.users (id) on delete set null,
  custom_fields     jsonb,
  created_at        timestamptz not null default now(),
  updated_at        timestamptz not null default now()
);
create index shots_project_idx on public.shots (project_id, "order", id);

create table public.shoot_days (
  id               uuid primary key default gen_random_uuid(),
  project_id       uuid not null references public.projects (id) on delete cascade,
  day_order        integer not null default 0,
  the_date         timestamptz,
  call_time        timestamptz,
  on_set_time      timestamptz,
  location_name    text,
  location_address text,
  latitude         double precision,
  longitude        double precision,
  weather_note     text,
  note             text,
  scene_names      text[] not null default '{}',
  members          jsonb not null default '[]'::jsonb,
  deleted          boolean not null default false,
  created_at       timestamptz not null default now(),
  updated_at       timestamptz not null default now()
);
create index shoot_days_project_idx on public.shoot_days (project_id, day_order);

create table public.shot_comments (
  id         uuid primary key default gen_random_uuid(),
  shot_id    uuid not null references public.shots (id) on delete cascade,
  project_id uuid not null references public.projects (id) on delete cascade,
  author_id  uuid references auth.users (id) on delete set null default auth.uid(),
  body       text not null,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);
create index shot_comments_shot_idx on public.shot_comments (shot_id, created_at);
create index shot_comments_project_idx on public.shot_comments (project_id);

create table public.activity_events (
  id          uuid primary key default gen_random_uuid(),
  project_id  uuid not null references public.projects (id) on delete cascade,
  actor_id    uuid references auth.users (id) on delete set null default auth.uid(),
  kind        text not null,
  entity_type text not null default '',
  entity_id   uuid,
  summary     text not null default '',
  metadata    jsonb not null default '{}'::jsonb,
  created_at  timestamptz not null default now()
);
create index activity_events_project_idx on public.activity_events (project_id, created_at desc);

-- Invite links to a project (managed by its admins).
create table public.project_invites (
  id         uuid primary key default gen_random_uuid(),
  project_id uuid not null references public.projects (id) on delete cascade,
  token      text not null unique default replace(gen_random_uuid()::text, '-', ''),
  permission text not null default 'viewer'
             check (permission in ('viewer', 'status', 'editor', 'admin')),
  role_label text,
  expires_at timestamptz,
  revoked_at timestamptz,
  created_by uuid not null references auth.users (id) on delete cascade default auth.uid(),
  created_at timestamptz not null default now()
);
create index project_invites_project_idx on public.project_invites (project_id, created_at desc);

-- Invite links to a team (managed by its owner and admins).
create table public.team_invites (
  id         uuid primary key default gen_random_uuid(),
  team_id    uuid not null references public.teams (id) on delete cascade,
  token      text not null unique default replace(gen_random_uuid()::text, '-', ''),
  team_role  text not null default 'member' check (team_role in ('admin', 'member')),
  role_label text,
  expires_at timestamptz,
  revoked_at timestamptz,
  created_by uuid not null references auth.users (id) on delete cascade default auth.uid(),
  created_at timestamptz not null default now()
);
create index team_invites_team_idx on public.team_invites (team_id, created_at desc);

-- The public read-only link of a project for clients.
create table public.project_shares (
  project_id uuid primary key references public.projects (id) on delete cascade,
  token      text not null unique default replace(gen_random_uuid()::text, '-', ''),
  enabled    boolean not null default false,
  created_by uuid references auth.users (id) on delete set null default auth.uid(),
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);

create trigger profiles_touch before update on public.profiles
  for each row execute function app_private.touch_updated_at();
create trigger teams_touch before update on public.teams
  for each row execute function app_private.touch_updated_at();
create trigger projects_touch before update on public.projects
  for each row execute function app_private.touch_updated_at();
create trigger shots_touch before update on public.shots
  for each row execute function app_private.touch_updated_at();
create trigger shoot_days_touch before update on public.shoot_days
  for each row execute function app_private.touch_updated_at();
create trigger shot_comments_touch before update on public.shot_comments
  for each row execute function app_private.touch_updated_at();
create trigger project_shares_touch before update on public.project_shares
  for each row execute function app_private.touch_updated_at();
