-- Teams: the caller's teams, a team's member directory, team creation,
-- team invite links and adding or changing members.
--
-- Roles: the owner (teams.owner_id; also listed in team_members with the
-- role "owner") and admins manage the team; members take part in its
-- projects. Phrases: "not a team member", "insufficient permission" (42501),
-- "user not found", "target is not a team member", "cannot change the team
-- owner", "invalid team role", "invalid permission", "team name must not be
-- empty", "invite not found", "invite has been revoked", "invite has expired".

-- The caller's role in a team, refusing strangers ("not a team member") and,
-- when p_manage is set, plain members ("insufficient permission").
create or replace function app_private.require_team_role(p_team_id uuid, p_manage boolean) returns text
language plpgsql stable security definer set search_path = '' as $$
declare
  v_role text;
begin
  perform app_private.require_uid();
  v_role := app_private.team_role(p_team_id);
  if v_role is null then
    raise exception 'not a team member' using errcode = '42501';
  end if;
  if p_manage and v_role not in ('owner', 'admin') then
    raise exception 'insufficient permission' using errcode = '42501',
      detail = 'Only the team owner and team admins manage the team.';
  end if;
  return v_role;
end;
$$;
grant execute on function app_private.require_team_role(uuid, boolean) to anon, authenticated, service_role;

create or replace function app_private.check_team_role_text(p text) returns text
language plpgsql immutable as $$
begin
  if p is null or p not in ('admin', 'member') then
    raise exception 'invalid team role: %', coalesce(p, 'null')
      using errcode = '22023', hint = 'Use admin or member; ownership moves by transfer.';
  end if;
  return p;
end;
$$;
grant execute on function app_private.check_team_role_text(text) to anon, authenticated, service_role;

-- A phone number as team members see it: the first three and the last four
-- digits, the rest hidden ("138****5678"); short numbers are hidden whole.
create or replace function app_private.masked_phone(p text) returns text
language sql immutable as $$
  select case
    when nullif(p, '') is null then null
    when length(p) < 8 then repeat('*', length(p))
    else left(p, 3) || repeat('*', length(p) - 7) || right(p, 4)
  end
$$;

-- ---------------------------------------------------------------------------
-- my_teams(): the teams the caller owns or belongs to.
create or replace function public.my_teams()
returns table (id uuid, name text, owner_id uuid, default_permission text, avatar_path text,
               created_at timestamptz, updated_at timestamptz)
language sql stable security definer set search_path = '' as $$
  select t.id, t.name, t.owner_id, t.default_permission, t.avatar_path, t.created_at, t.updated_at
    from public.teams t
   where t.owner_id = auth.uid()
      or exists (select 1 from public.team_members tm where tm.team_id = t.id and tm.user_id = auth.uid())
   order by t.created_at, t.id
$$;
select app_private.signed_in_only('public.my_teams()');

-- team_member_directory(p_team_id): the members of a team, for its members:
-- owner first, then by joining time. The name is the member's profile name
-- (else the name kept with the membership); phones are masked.
create or replace function public.team_member_directory(p_team_id uuid)
returns table (id uuid, team_id uuid, user_id uuid, display_name text, email text, masked_phone text,
               avatar_path text, role_label text, team_role text, created_at timestamptz)
language plpgsql stable security definer set search_path = '' as $$
begin
  perform app_private.require_team_role(p_team_id, false);
  return query
    select tm.id, tm.team_id, tm.user_id,
           coalesce(nullif(btrim(pr.display_name), ''), nullif(btrim(tm.display_name), '')),
           pr.email, app_private.masked_phone(u.phone), pr.avatar_path, tm.role_label, tm.team_role,
           tm.created_at
      from public.team_members tm
      left join public.profiles pr on pr.id = tm.user_id
      left join auth.users u on u.id = tm.user_id
     where tm.team_id = p_team_id
     order by (tm.team_role = 'owner') desc, tm.created_at, tm.id;
end;
$$;
select app_private.signed_in_only('public.team_member_directory(uuid)');

-- ---------------------------------------------------------------------------
-- create_team: a new team owned by the caller (who becomes its first member
-- with the role "owner"). Answers the team id.
create or replace function public.create_team(p_name text, p_default_permission text default 'viewer')
returns uuid
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_uid uuid := app_private.require_uid();
  v_id uuid;
begin
  if nullif(btrim(coalesce(p_name, ''), E' \t\r\n'), '') is null then
    raise exception 'team name must not be empty' using errcode = '22023';
  end if;
  perform app_private.check_permission_text(p_default_permission);
  insert into public.teams (name, owner_id, default_permission)
  values (btrim(p_name, E' \t\r\n'), v_uid, p_default_permission)
  returning id into v_id;
  return v_id;
end;
$$;
select app_private.signed_in_only('public.create_team(text, text)');

-- ---------------------------------------------------------------------------
-- Team invite links: /team-invite/<token>.

-- create_team_invite: by the team's owner and admins; answers one row.
create or replace function public.create_team_invite(
  p_team_id uuid, p_team_role text default 'member', p_role_label text default 'other',
  p_expires_at timestamptz default null)
returns table (token text, team_role text, role_label text, expires_at timestamptz)
language plpgsql volatile security definer set search_path = '' as $$
#variable_conflict use_column
declare
  v_id uuid;
begin
  perform app_private.require_team_role(p_team_id, true);
  perform app_private.check_team_role_text(p_team_role);
  if p_expires_at is not null and p_expires_at <= now() then
    raise exception 'invite expiry must lie in the future' using errcode = '22023';
  end if;
  insert into public.team_invites (team_id, token, team_role, role_label, expires_at, created_by)
  values (p_team_id, app_private.new_link_token(), p_team_role, app_private.role_label(p_role_label),
          p_expires_at, auth.uid())
  returning id into v_id;
  return query select i.token, i.team_role, i.role_label, i.expires_at from public.team_invites i where i.id = v_id;
end;
$$;
select app_private.signed_in_only('public.create_team_invite(uuid, text, text, timestamptz)');

-- accept_team_invite: joins the caller to the team and answers the team id.
-- Accepting again is harmless: a member invited as admin becomes admin, an
-- admin stays admin, the owner stays owner.
create or replace function public.accept_team_invite(p_token text)
returns uuid
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_uid uuid := app_private.require_uid();
  v_invite public.team_invites;
  v_role text;
begin
  select * into v_invite from public.team_invites i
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

  v_role := app_private.team_role(v_invite.team_id);
  if v_role is null then
    insert into public.team_members (team_id, user_id, team_role, role_label, display_name)
    values (v_invite.team_id, v_uid, v_invite.team_role, app_private.role_label(v_invite.role_label),
            app_private.profile_name(v_uid))
    on conflict (team_id, user_id) do nothing;
  elsif v_role = 'member' and v_invite.team_role = 'admin' then
    -- Changes team_members.team_role: a checked procedure (the invite grants it).
    update public.team_members set team_role = 'admin'
     where team_id = v_invite.team_id and user_id = v_uid;
  end if;
  return v_invite.team_id;
end;
$$;
select app_private.signed_in_only('public.accept_team_invite(text)');

-- ---------------------------------------------------------------------------
-- add_team_member: the team's owner or an admin adds a registered user (or
-- sets the role of one who already is a member). Answers the member row id.
create or replace function public.add_team_member(
  p_team_id uuid, p_user_id uuid, p_role_label text default 'other', p_team_role text default 'member')
returns uuid
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_id uuid;
begin
  perform app_private.require_team_role(p_team_id, true);
  perform app_private.check_team_role_text(p_team_role);
  if p_user_id is null or not exists (select 1 from auth.users u where u.id = p_user_id) then
    raise exception 'user not found' using errcode = 'P0001';
  end if;
  if p_user_id = (select t.owner_id from public.teams t where t.id = p_team_id)
     or exists (select 1 from public.team_members tm
                 where tm.team_id = p_team_id and tm.user_id = p_user_id and tm.team_role = 'owner') then
    raise exception 'cannot change the team owner' using errcode = 'P0001';
  end if;
  -- May change team_members.team_role of an existing member: a checked
  -- procedure (owner or admin of this team).
  insert into public.team_members as tm (team_id, user_id, team_role, role_label, display_name)
  values (p_team_id, p_user_id, p_team_role, app_private.role_label(p_role_label), app_private.profile_name(p_user_id))
  on conflict (team_id, user_id) do update
     set team_role = excluded.team_role, role_label = excluded.role_label
  returning tm.id into v_id;
  return v_id;
end;
$$;
select app_private.signed_in_only('public.add_team_member(uuid, uuid, text, text)');

-- update_team_member: the team's owner or an admin changes a member's crew
-- role label and team role ("admin" or "member"; never the owner's).
create or replace function public.update_team_member(
  p_team_id uuid, p_user_id uuid, p_role_label text default 'other', p_team_role text default 'member')
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_current text;
begin
  perform app_private.require_team_role(p_team_id, true);
  perform app_private.check_team_role_text(p_team_role);
  select tm.team_role into v_current from public.team_members tm
   where tm.team_id = p_team_id and tm.user_id = p_user_id for update;
  if not found then
    raise exception 'target is not a team member' using errcode = 'P0001';
  end if;
  if v_current = 'owner' or p_user_id = (select t.owner_id from public.teams t where t.id = p_team_id) then
    raise exception 'cannot change the team owner' using errcode = 'P0001';
  end if;
  -- Changes team_members.team_role: a checked procedure.
  update public.team_members
     set team_role = p_team_role, role_label = app_private.role_label(p_role_label)
   where team_id = p_team_id and user_id = p_user_id;
end;
$$;
select app_private.signed_in_only('public.update_team_member(uuid, uuid, text, text)');
