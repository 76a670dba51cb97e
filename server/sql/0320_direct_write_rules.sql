-- Every table the API roles can reach is written only as its procedures
-- allow. A rule that lives in a procedure alone is no rule while the same
-- role may write the same table through the REST interface, so each
-- directly writable table is ruled one of these ways:
--
--   procedure only   the API roles have no insert, update or delete right
--                    (the client writes these tables through procedures):
--                    project_invites and team_invites (no direct reading
--                    either: tokens are read as list_project_invites
--                    allows), project_shares, teams (deletion only),
--                    and the tables without any writing rule, whose rights
--                    are now taken away outright
--   trigger          a BEFORE trigger makes every check the procedure makes
--                    (shoot_days, shot_comments, teams, projects, profiles;
--                    shots keeps shots_check_values and the status guard)
--   row rule         memberships, team_members and storage.objects keep
--                    their rules (and the guards of 0060 and 0110)
--
-- anon has no policy allowing any write: its write rights go everywhere.
-- TRUNCATE bypasses row rules altogether; no API role keeps it.
--
-- Triggers let the service key (service_role) through, as it bypasses the
-- row rules anyway: an operator can still repair rows as they are.
--
-- Phrases: "invalid shoot day", "invalid members", "invalid scene names",
-- "shoot day deleted", "invalid comment: ...", "team name must not be
-- empty", "invalid avatar path", "invalid project type: ...", "project
-- orientation is required", "invalid visibility: ...", "insufficient
-- permission".

-- ---------------------------------------------------------------------------
-- Rights that no API role needs.
do $$
declare
  v_table regclass;
begin
  for v_table in
    select c.oid::regclass from pg_class c join pg_namespace n on n.oid = c.relnamespace
     where n.nspname = 'public' and c.relkind in ('r', 'p')
  loop
    execute format('revoke insert, update, delete, truncate, trigger, references on %s from anon', v_table);
    execute format('revoke truncate, trigger, references on %s from authenticated', v_table);
  end loop;
end;
$$;
revoke insert, update, delete, truncate, trigger, references on storage.objects from anon;
revoke truncate, trigger, references on storage.objects from authenticated;

-- ---------------------------------------------------------------------------
-- Procedure only.
revoke insert, update, delete on
  public.project_shares,
  public.blocked_users,
  public.comment_reports,
  public.hidden_shot_tags,
  public.product_feedback,
  public.project_review_counters,
  public.project_review_feedback,
  public.project_review_shots,
  public.project_review_tombstones,
  public.project_reviews,
  public.shot_comment_mentions,
  public.shot_table_layout_preferences,
  public.shot_tag_usage,
  public.notifications,
  public.activity_events
  from authenticated;

-- Invite links: created, listed, revoked and accepted by their procedures
-- only. A link's permission, expiry and revocation are what the procedure
-- that made or revoked it wrote; the tokens a project admin may not see
-- (links that make admins) stay unseen.
revoke select, insert, update, delete on public.project_invites, public.team_invites from authenticated;
drop policy if exists project_invites_all on public.project_invites;
drop policy if exists team_invites_all on public.team_invites;

-- The public link: read by its managers, written by set_project_share only
-- (its token is always the server's).
drop policy if exists project_shares_all on public.project_shares;
create policy project_shares_select on public.project_shares for select to authenticated
  using (project_id in (select l.project_id from app_private.my_project_levels() l where l.level >= 3));

-- Teams are dissolved by delete_team only (which returns the projects to
-- their owners and removes the pictures).
revoke delete on public.teams from authenticated;

-- accept_project_invite: a link never makes an admin. A link that hands out
-- "admin" (made by an older backend) joins as "editor".
create or replace function public.accept_project_invite(p_token text)
returns uuid
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_uid uuid := app_private.require_uid();
  v_invite public.project_invites;
  v_owner uuid;
  v_current text;
  v_grant text;
begin
  select * into v_invite from public.project_invites i
   where i.token = btrim(coalesce(p_token, ''), E' \t\r\n');
  if not found then
    raise exception 'invite not found' using errcode = 'P0001',
      hint = 'Ask for a new invite link.';
  end if;
  if v_invite.revoked_at is not null then
    raise exception 'invite has been revoked' using errcode = 'P0001';
  end if;
  if v_invite.expires_at is not null and v_invite.expires_at <= now() then
    raise exception 'invite has expired' using errcode = 'P0001';
  end if;
  v_grant := case when v_invite.permission = 'admin' then 'editor' else v_invite.permission end;

  select p.owner_id into v_owner from public.projects p where p.id = v_invite.project_id;
  if v_owner = v_uid then
    return v_invite.project_id;
  end if;
  select m.permission into v_current from public.memberships m
   where m.project_id = v_invite.project_id and m.user_id = v_uid for update;
  if not found then
    insert into public.memberships (project_id, user_id, display_name, role_label, permission)
    values (v_invite.project_id, v_uid, app_private.profile_name(v_uid),
            app_private.role_label(v_invite.role_label), v_grant)
    on conflict (project_id, user_id) do nothing;
  elsif app_private.permission_rank(v_grant) > coalesce(app_private.permission_rank(v_current), -1) then
    update public.memberships set permission = v_grant
     where project_id = v_invite.project_id and user_id = v_uid;
  end if;
  return v_invite.project_id;
end;
$$;
select app_private.signed_in_only('public.accept_project_invite(text)');

-- ---------------------------------------------------------------------------
-- shoot_days: the checks of upsert_shoot_day (call list, scene names,
-- finite coordinates), and a deleted day stays deleted.
create or replace function app_private.shoot_days_check_values() returns trigger
language plpgsql as $$
begin
  if current_user = 'service_role' then
    return new;
  end if;
  if tg_op = 'UPDATE' and old.deleted and not new.deleted then
    raise exception 'shoot day deleted' using errcode = 'P0001',
      detail = 'A deleted shoot day is not brought back.';
  end if;
  if new.scene_names is not null and array_position(new.scene_names, null) is not null then
    raise exception 'invalid scene names' using errcode = '22023', detail = 'A scene name cannot be null.';
  end if;
  if (new.latitude is not null and (new.latitude = 'NaN'::float8 or abs(new.latitude) = 'Infinity'::float8))
     or (new.longitude is not null and (new.longitude = 'NaN'::float8 or abs(new.longitude) = 'Infinity'::float8)) then
    raise exception 'invalid shoot day' using errcode = '22023', detail = 'Coordinates must be finite numbers.';
  end if;
  if tg_op = 'INSERT' or new.members is distinct from old.members then
    new.members := app_private.checked_call_list(new.members);
  end if;
  return new;
end;
$$;
create trigger shoot_days_check_values before insert or update on public.shoot_days
  for each row execute function app_private.shoot_days_check_values();

-- ---------------------------------------------------------------------------
-- shot_comments: the text as add_shot_comment takes it (trimmed, not empty,
-- at most 5000 characters), and times are the server's.
create or replace function app_private.shot_comments_check_values() returns trigger
language plpgsql as $$
begin
  if current_user = 'service_role' then
    return new;
  end if;
  if tg_op = 'INSERT' then
    new.created_at := now();
  else
    new.created_at := old.created_at;
  end if;
  new.updated_at := now();
  if tg_op = 'UPDATE' and new.body is not distinct from old.body then
    return new;
  end if;
  new.body := app_private.trim_white(new.body);
  if new.body = '' then
    raise exception 'invalid comment: the comment is empty' using errcode = '22023';
  end if;
  if char_length(new.body) > 5000 then
    raise exception 'invalid comment: at most 5000 characters' using errcode = '22023';
  end if;
  return new;
end;
$$;
create trigger shot_comments_check_values before insert or update on public.shot_comments
  for each row execute function app_private.shot_comments_check_values();

-- ---------------------------------------------------------------------------
-- teams: the checks of create_team and update_team: a name that is not
-- blank (stored trimmed), and a picture only in the team's own folder of
-- the avatars bucket ("" clears it).
create or replace function app_private.is_team_avatar_path(p_team_id uuid, p_path text) returns boolean
language sql immutable as $$
  select lower(p_path) like 'teams/' || lower(p_team_id::text) || '/_%'
         and p_path not like '%..%' and p_path not like '%//%' and p_path !~ '[\\[:cntrl:]]'
$$;

create or replace function app_private.teams_check_values() returns trigger
language plpgsql as $$
begin
  if current_user = 'service_role' then
    return new;
  end if;
  if tg_op = 'INSERT' or new.name is distinct from old.name then
    if nullif(btrim(coalesce(new.name, ''), E' \t\r\n'), '') is null then
      raise exception 'team name must not be empty' using errcode = '22023';
    end if;
    new.name := btrim(new.name, E' \t\r\n');
  end if;
  if tg_op = 'INSERT' or new.avatar_path is distinct from old.avatar_path then
    new.avatar_path := nullif(new.avatar_path, '');
    if new.avatar_path is not null and not app_private.is_team_avatar_path(new.id, new.avatar_path) then
      raise exception 'invalid avatar path' using errcode = '22023',
        hint = 'Team pictures live under teams/<team id>/ in the avatars bucket.';
    end if;
  end if;
  return new;
end;
$$;
create trigger teams_check_values before insert or update on public.teams
  for each row execute function app_private.teams_check_values();

-- A team that goes (dissolved, or with its owner's account) takes its
-- pictures along, whichever way it is deleted.
create or replace function app_private.teams_remove_pictures() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  delete from storage.objects o
   where o.bucket_id = 'avatars' and o.name like 'teams/' || lower(old.id::text) || '/%';
  return null;
end;
$$;
create trigger teams_remove_pictures after delete on public.teams
  for each row execute function app_private.teams_remove_pictures();

-- ---------------------------------------------------------------------------
-- projects: the checks of upsert_project (type, orientation) and of
-- set_project_team (visibility, changed by project admins only).
create or replace function app_private.projects_check_values() returns trigger
language plpgsql as $$
begin
  if current_user = 'service_role' then
    return new;
  end if;
  if (tg_op = 'INSERT' or new.type is distinct from old.type)
     and (new.type is null or new.type not in ('ad', 'shortVideo', 'mv', 'documentary', 'film')) then
    raise exception 'invalid project type: %', coalesce(new.type, 'null') using errcode = '22023';
  end if;
  if (tg_op = 'INSERT' or new.orientation is distinct from old.orientation)
     and nullif(btrim(coalesce(new.orientation, '')), '') is null then
    raise exception 'project orientation is required' using errcode = '22023';
  end if;
  if tg_op = 'INSERT' or new.visibility is distinct from old.visibility then
    new.visibility := lower(btrim(coalesce(new.visibility, '')));
    if new.visibility not in ('team', 'private') then
      raise exception 'invalid visibility: %', new.visibility using errcode = '22023',
        hint = 'Use team or private.';
    end if;
    if tg_op = 'UPDATE' and new.visibility is distinct from old.visibility
       and app_private.is_api_caller() and app_private.project_level(old.id) < 3 then
      raise exception 'insufficient permission' using errcode = '42501',
        detail = 'Only the project owner and project admins change its visibility.';
    end if;
  end if;
  return new;
end;
$$;
create trigger projects_check_values before insert or update on public.projects
  for each row execute function app_private.projects_check_values();

revoke execute on function app_private.shoot_days_check_values(), app_private.shot_comments_check_values(),
  app_private.teams_check_values(), app_private.teams_remove_pictures(), app_private.projects_check_values()
  from public;
grant execute on function app_private.is_team_avatar_path(uuid, text) to anon, authenticated, service_role;
